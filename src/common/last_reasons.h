#pragma once

#include <map>
#include <string>
#include <vector>

namespace rvz {

// The last reason told for each key (a picture's path), so that a reason is
// told once and again only when it changes.
class LastReasons {
 public:
  // True when `reason` is not the one last kept for `key`; keeps it.
  bool changed(const std::string& key, const std::string& reason);

  // Forgets `key`, so that its next reason is news again.
  void forget(const std::string& key);

  // Forgets every key that is not in `keys`.
  void keepOnly(const std::vector<std::string>& keys);

 private:
  std::map<std::string, std::string> reasons_;
};

}  // namespace rvz
