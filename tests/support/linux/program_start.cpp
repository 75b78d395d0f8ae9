#include "program_start.h"

namespace rvz::test {

namespace {

std::unique_ptr<Subprocess> startWith(SubprocessOptions options, const std::filesystem::path& program,
                                      const std::filesystem::path& runtimeFolder,
                                      std::vector<std::string> arguments) {
  std::filesystem::create_directories(runtimeFolder);
  std::filesystem::permissions(runtimeFolder, std::filesystem::perms::owner_all);
  arguments.insert(arguments.begin(), program.string());
  options.env.emplace_back("XDG_RUNTIME_DIR", runtimeFolder.string());
  return std::make_unique<Subprocess>(std::move(arguments), options);
}

}  // namespace

std::unique_ptr<Subprocess> startProgram(const std::filesystem::path& program, const std::string& display,
                                         const std::filesystem::path& runtimeFolder,
                                         std::vector<std::string> arguments) {
  // A Wayland session of the test's own would be taken first.
  return startWith({{{"DISPLAY", display}}, {"WAYLAND_DISPLAY"}}, program, runtimeFolder,
                   std::move(arguments));
}

std::unique_ptr<Subprocess> startProgramOnWayland(const std::filesystem::path& program,
                                                  const std::string& socket,
                                                  const std::filesystem::path& runtimeFolder,
                                                  std::vector<std::string> arguments) {
  return startWith({{{"WAYLAND_DISPLAY", socket}}, {"DISPLAY"}}, program, runtimeFolder,
                   std::move(arguments));
}

std::filesystem::path copyProgram(const std::filesystem::path& folder, const std::filesystem::path& built) {
  const auto program = folder / "ruvuzavizer";
  // copy_file throws if the target exists, so each copy needs a folder that does not hold one yet.
  std::filesystem::copy_file(built, program);
  // Its message boxes come from the helper beside it.
  const auto helper = built.parent_path() / "ruvuzavizer-message-box";
  std::filesystem::copy_file(helper, folder / helper.filename());
  std::filesystem::create_directory(folder / "images");
  return program;
}

}  // namespace rvz::test
