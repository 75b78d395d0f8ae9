#include "sway.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "wait_for.h"

namespace rvz::test {
namespace {

using namespace std::chrono_literals;

// The uid and gid sway runs under.
constexpr uid_t kNobody = 65534;

bool runs(const std::vector<std::string>& command) {
  try {
    Subprocess probe(command);
    return probe.waitExit(10s).has_value();
  } catch (const std::runtime_error&) {
    return false;
  }
}

std::string hexColour(Pixel colour) {
  char text[8];
  std::snprintf(text, sizeof text, "#%06x", colour & 0xffffffu);
  return text;
}

// A binary PPM (P6, 8 bits a channel) as an Image.
Image readPpm(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int width = 0;
  int height = 0;
  int maximum = 0;
  in >> magic >> width >> height >> maximum;
  in.get();
  if (magic != "P6" || width <= 0 || height <= 0 || maximum != 255)
    throw std::runtime_error("grim wrote no PPM: " + path.string());
  Image image(width, height);
  std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    in.read(reinterpret_cast<char*>(row.data()), static_cast<std::streamsize>(row.size()));
    if (!in) throw std::runtime_error("grim's PPM is cut short: " + path.string());
    for (int x = 0; x < width; ++x) {
      const auto at = static_cast<std::size_t>(x) * 3;
      image.set(x, y, rgb(row[at], row[at + 1], row[at + 2]));
    }
  }
  return image;
}

}  // namespace

std::optional<std::string> SwayServer::unavailable() {
  static const std::optional<std::string> why = []() -> std::optional<std::string> {
    if (!(runs({"sway", "--version"}) && runs({"swaymsg", "--version"}) && runs({"grim", "-h"}) &&
          runs({"wtype", "-h"}) && runs({"setpriv", "--version"}))) {
      return "sway, swaymsg, grim or wtype is not installed";
    }
    // A root folder only root may enter (a chroot made in a private folder)
    // keeps nobody from loading sway at all.
    try {
      const std::string user = std::to_string(kNobody);
      Subprocess asNobody(
          {"setpriv", "--reuid=" + user, "--regid=" + user, "--clear-groups", "sway", "--version"});
      if (asNobody.waitExit(10s) != 0)
        return "sway cannot run as the user nobody here: " + asNobody.stderrText();
    } catch (const std::runtime_error& failure) {
      return std::string("sway cannot run as the user nobody here: ") + failure.what();
    }
    return std::nullopt;
  }();
  return why;
}

SwayServer::SwayServer(const std::vector<Rect>& outputs, Pixel bareScreen) {
  // Nobody must reach the config and its runtime folder through ours.
  std::filesystem::permissions(folder_.path(), std::filesystem::perms::owner_all |
                                                   std::filesystem::perms::group_exec |
                                                   std::filesystem::perms::others_exec);
  runtime_ = folder_.makeFolder("runtime");
  if (chown(runtime_.c_str(), kNobody, kNobody) != 0) throw std::runtime_error("cannot give sway its folder");
  std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
  std::ostringstream config;
  config << "xwayland disable\n";
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const Rect& o = outputs[i];
    config << "output HEADLESS-" << i + 1 << " mode " << o.width << "x" << o.height << " position " << o.x
           << " " << o.y << " background " << hexColour(bareScreen) << " solid_color\n";
  }
  const auto configFile = folder_.write("sway.conf", config.str());
  std::filesystem::permissions(configFile, std::filesystem::perms::owner_read |
                                               std::filesystem::perms::owner_write |
                                               std::filesystem::perms::others_read);
  SubprocessOptions options;
  options.env = {{"XDG_RUNTIME_DIR", runtime_.string()},
                 {"WLR_BACKENDS", "headless"},
                 {"WLR_HEADLESS_OUTPUTS", std::to_string(outputs.size())},
                 {"WLR_LIBINPUT_NO_DEVICES", "1"},
                 {"WLR_RENDERER", "pixman"},
                 {"HOME", runtime_.string()}};
  options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK"};
  // A test killed by its time-out runs no destructor: sway then ends with
  // it rather than outlive it (set after the change of user, which clears
  // the setting).
  server_ = std::make_unique<Subprocess>(
      std::vector<std::string>{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                               "--pdeathsig=TERM", "sway", "-c", configFile.string()},
      options);

  // Up once its sockets are there and every output shows its bare screen
  // (the background comes from a client of sway's, a moment later).
  const bool up = waitFor(
      [&] {
        for (const auto& entry : std::filesystem::directory_iterator(runtime_)) {
          const std::string name = entry.path().filename().string();
          if (name.starts_with("wayland-") && !name.ends_with(".lock")) socket_ = entry.path().string();
          if (name.starts_with("sway-ipc.")) ipcSocket_ = entry.path().string();
        }
        if (socket_.empty() || ipcSocket_.empty() || !server_->running()) return false;
        try {
          const Image shown = screenshot();
          for (const Rect& o : outputs) {
            for (const auto& [x, y] :
                 {std::pair{o.x, o.y}, std::pair{o.x + o.width - 1, o.y + o.height - 1}}) {
              if (x < 0 || y < 0 || x >= shown.width() || y >= shown.height() || shown.at(x, y) != bareScreen)
                return false;
            }
          }
          return true;
        } catch (const std::runtime_error&) {
          return false;
        }
      },
      20s);
  if (!up) throw std::runtime_error("sway did not come up: " + server_->stderrText());
  // Sleeps an hour on its virtual keyboard, then presses a key that does
  // nothing; it too ends with the test.
  keyboard_ = std::make_unique<Subprocess>(
      std::vector<std::string>{"setpriv", "--pdeathsig=TERM", "wtype", "-s", "3600000", "-k", "Shift_L"},
      clientOptions());
  const bool keyboard = waitFor(
      [&] {
        Subprocess inputs({"swaymsg", "-t", "get_inputs"}, clientOptions());
        return inputs.waitExit(10s) == 0 && inputs.stdoutText().find("keyboard") != std::string::npos;
      },
      10s);
  if (!keyboard) throw std::runtime_error("sway took no virtual keyboard: " + keyboard_->stderrText());
}

SwayServer::~SwayServer() {
  keyboard_.reset();
  server_->terminate();
}

SubprocessOptions SwayServer::clientOptions() const {
  SubprocessOptions options;
  options.env = {{"WAYLAND_DISPLAY", socket_}, {"SWAYSOCK", ipcSocket_}};
  options.unsetEnv = {"DISPLAY"};
  return options;
}

Image SwayServer::screenshot(bool withPointer) const {
  const auto file = folder_.path() / "screen.ppm";
  std::vector<std::string> command{"grim", "-t", "ppm"};
  if (withPointer) command.emplace_back("-c");
  command.push_back(file.string());
  Subprocess grim(command, clientOptions());
  const auto status = grim.waitExit(10s);
  if (status != 0) throw std::runtime_error("grim failed: " + grim.stderrText());
  return readPpm(file);
}

void SwayServer::command(const std::string& command) const {
  Subprocess swaymsg({"swaymsg", command}, clientOptions());
  if (swaymsg.waitExit(10s) != 0)
    throw std::runtime_error("swaymsg " + command + " failed: " + swaymsg.stdoutText() +
                             swaymsg.stderrText());
}

void SwayServer::exit() {
  // It may end before it answers.
  Subprocess({"swaymsg", "exit"}, clientOptions()).waitExit(10s);
  if (!server_->waitExit(10s)) throw std::runtime_error("sway did not end");
}

void SwayServer::typeKeys(const std::vector<std::string>& keys) const {
  std::vector<std::string> command{"wtype"};
  for (const std::string& key : keys) {
    command.push_back("-k");
    command.push_back(key);
  }
  Subprocess wtype(command, clientOptions());
  if (wtype.waitExit(10s) != 0) throw std::runtime_error("wtype failed: " + wtype.stderrText());
}

}  // namespace rvz::test
