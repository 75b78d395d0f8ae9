/*
 * Runs Windows programs for the tests through the scripts wine-run and wine-prefix in tools,
 * handing each the display and the prefix folder through the environment. A WinePrefix holds just
 * those two settings, so what a command changes lives in the prefix on disk and is seen by later
 * calls. Path and registry questions go through run and parse its output, while process lists and
 * file versions are read straight from /proc and the file's bytes without starting Wine.
 */
#include "wine_program.h"

#include <fcntl.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>
#include <utility>

#include "named_build.h"

namespace rvz::test {
namespace {

std::filesystem::path wineTool(const char* name) {
  return std::filesystem::path(PROJECT_SOURCE_DIR) / "tools" / name;
}

}  // namespace

std::string wineUnavailableReason(const char* variable) {
  return namedBuildUnavailableReason(variable, "make windows-test", "wine");
}

std::filesystem::path builtSupervisor() {
  return namedBuild(kWindowsProgramVariable).parent_path() / "ruvuzavizer-supervisor.exe";
}

// The folder must exist and hold neither program file yet, since copy_file without options throws
// on an existing target.
std::filesystem::path copyWindowsProgram(const std::filesystem::path& folder) {
  const auto program = folder / "ruvuzavizer.exe";
  std::filesystem::copy_file(namedBuild(kWindowsProgramVariable), program);
  std::filesystem::copy_file(builtSupervisor(), folder / "ruvuzavizer-supervisor.exe");
  std::filesystem::create_directory(folder / "images");
  return program;
}

WinePrefix::WinePrefix(std::filesystem::path path, std::string display)
    : path_(std::move(path)), display_(std::move(display)) {}

WinePrefix::~WinePrefix() {
  Subprocess stop({wineTool("wine-prefix").string(), "stop"}, options());
  stop.waitExit(std::chrono::seconds(30));
}

SubprocessOptions WinePrefix::options() const {
  SubprocessOptions options;
  options.env = {{"DISPLAY", display_}, {"RUVUZAVIZER_WINEPREFIX", path_.string()}};
  return options;
}

std::unique_ptr<Subprocess> WinePrefix::start(const std::filesystem::path& program,
                                              const std::vector<std::string>& arguments) const {
  std::vector<std::string> argv{wineTool("wine-run").string(), program.string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return std::make_unique<Subprocess>(std::move(argv), options());
}

// Only a timeout throws; a failing command comes back as its exit code, cut to 8 bits, so 3010
// arrives as 194.
WineRun WinePrefix::run(const std::vector<std::string>& command) const {
  std::vector<std::string> argv{wineTool("wine-run").string()};
  argv.insert(argv.end(), command.begin(), command.end());
  Subprocess process(std::move(argv), options());
  const auto code = process.waitExit(std::chrono::seconds(120));
  if (!code) throw std::runtime_error("the Windows command did not end: " + command.front());
  return {*code, process.stdoutText()};
}

std::filesystem::path WinePrefix::unixPath(const std::string& windowsPath) const {
  std::string out = run({"winepath", "-u", windowsPath}).output;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

std::string WinePrefix::registryValue(const std::string& key, const std::string& name) const {
  const WineRun query = run({"reg", "query", key, "/v", name});
  if (query.exitCode != 0) return {};
  // Values of another type, such as REG_DWORD, lack this marker and read as empty, just like a
  // missing value.
  const std::string marker = "REG_SZ";
  const std::size_t at = query.output.find(marker);
  if (at == std::string::npos) return {};
  const std::size_t begin = query.output.find_first_not_of(' ', at + marker.size());
  if (begin == std::string::npos) return {};
  // The data runs to the line end, so blanks inside it are kept: "REG_SZ    C:\Program Files\x"
  // gives "C:\Program Files\x". Without a line end, substr takes the rest.
  const std::size_t end = query.output.find_first_of("\r\n", begin);
  return query.output.substr(begin, end - begin);
}

void WinePrefix::logOn() const {
  Subprocess logOn({wineTool("wine-prefix").string(), "log-on"}, options());
  const auto code = logOn.waitExit(std::chrono::seconds(120));
  // A timeout leaves code empty, which also differs from 0, so it throws too.
  if (code != 0) throw std::runtime_error("the log-on failed: " + logOn.stderrText());
}

namespace {

// What `file` holds, or what could be read of it: a process's files under
// /proc fail to read once it has ended.
std::string fileText(const std::filesystem::path& file) {
  std::string text;
  const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return text;
  char chunk[65536];
  // Reads until the end instead of asking for the size first, because files under /proc report a
  // size of 0.
  for (ssize_t got; (got = ::read(descriptor, chunk, sizeof chunk)) > 0;) {
    text.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(descriptor);
  return text;
}

bool sameTextIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    // The casts matter for bytes above 127: tolower is undefined for a negative char.
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

std::vector<int> WinePrefix::processesRunning(const std::string& windowsPath) const {
  // Wine gives a process the Windows path of its program as argv[0].
  const std::string prefixVariable = "WINEPREFIX=" + path_.string();
  std::vector<int> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // Only the entries named by a number are processes; /proc/self, for one, would list this
    // process again.
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    const std::string command = fileText(entry.path() / "cmdline");
    // Zeros separate the arguments in cmdline. A process that has ended yields an empty text,
    // which matches no program path.
    const std::string program = command.substr(0, command.find('\0'));
    if (!sameTextIgnoringCase(program, windowsPath)) continue;
    const std::string environment = fileText(entry.path() / "environ");
    std::size_t begin = 0;
    // Compares whole entries, so the prefix /tmp/a does not match a process of /tmp/ab.
    for (std::size_t end; (end = environment.find('\0', begin)) != std::string::npos; begin = end + 1) {
      if (environment.compare(begin, end - begin, prefixVariable) == 0) {
        found.push_back(std::stoi(name));
        break;
      }
    }
  }
  return found;
}

std::string fileVersionOf(const std::filesystem::path& file) {
  // In the resource, the key and its value are UTF-16 texts ending in a
  // zero, the value aligned to four bytes after the key.
  const std::string bytes = fileText(file);
  std::string key;
  // Length 12 takes in the literal's closing zero, so the 24-byte key cannot match the start of a
  // longer name.
  for (const char c : std::string_view("FileVersion", 12)) key += {c, '\0'};
  std::size_t at = bytes.find(key);
  if (at == std::string::npos) return {};
  at += key.size();
  while (at + 1 < bytes.size() && bytes[at] == '\0' && bytes[at + 1] == '\0') at += 2;
  std::string version;
  // Keeps the low byte of each two-byte unit, enough for digits and dots: 32 00 2E 00 30 00 00 00
  // gives "2.0".
  for (; at + 1 < bytes.size() && (bytes[at] != '\0' || bytes[at + 1] != '\0'); at += 2) version += bytes[at];
  return version;
}

std::string windowsPathOf(const std::filesystem::path& file) {
  // Needs no Wine run, unlike unixPath: /tmp/a.msi becomes Z:\tmp\a.msi, and a relative path is
  // first resolved against the working directory.
  std::string path = "Z:" + std::filesystem::absolute(file).string();
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

void setHiddenAttribute(const std::filesystem::path& file) {
  // Wine keeps DOS attributes as Samba does: the attribute bits in hex.
  constexpr char kHidden[] = "0x2";
  // Writes the three characters without the closing zero; flags 0 create the attribute or replace
  // it.
  if (::setxattr(file.c_str(), "user.DOSATTRIB", kHidden, sizeof kHidden - 1, 0) != 0) {
    throw std::runtime_error("cannot set the hidden attribute of " + file.string());
  }
}

}  // namespace rvz::test
