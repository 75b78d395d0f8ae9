/*
 * Keeps one reason per key in a map, where a missing key means that whatever reason comes next
 * counts as changed.
 */
#include "common/last_reasons.h"

#include <set>

namespace rvz {

bool LastReasons::changed(const std::string& key, const std::string& reason) {
  // Leaves an existing entry untouched, so the old reason can still be compared.
  const auto [entry, added] = reasons_.try_emplace(key, reason);
  if (added) return true;
  if (entry->second == reason) return false;
  entry->second = reason;
  return true;
}

void LastReasons::forget(const std::string& key) { reasons_.erase(key); }

void LastReasons::keepOnly(const std::vector<std::string>& keys) {
  const std::set<std::string> kept(keys.begin(), keys.end());
  std::erase_if(reasons_, [&kept](const auto& entry) { return !kept.contains(entry.first); });
}

}  // namespace rvz
