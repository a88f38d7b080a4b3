// `cmake --install` gives a package that a plain C host builds against, both
// through pkg-config and through find_package(velmora), and whose library
// exports exactly the functions of the public header.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "support/public_functions.h"
#include "support/scratch_dir.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

struct CommandResult {
  int exitCode = -1;
  std::string output;
};

// Runs a shell command; its standard output and error are returned together.
CommandResult Shell(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  const int status = pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string Quote(const std::string& text) { return "'" + text + "'"; }

// The package installed into a prefix of this test process.
const std::string& InstalledPrefix() {
  static const std::string prefix = [] {
    const std::string dir = ScratchDir() + "/prefix";
    const CommandResult install = Shell(Quote(CMAKE_COMMAND_PATH) + " --install " +
                                        Quote(VELMORA_BINARY_DIR) + " --prefix " + Quote(dir));
    EXPECT_EQ(install.exitCode, 0) << install.output;
    return dir;
  }();
  return prefix;
}

std::string LibraryDir() { return InstalledPrefix() + "/" + VELMORA_INSTALL_LIBDIR; }

// A library built with sanitizers needs a host built with the same ones.
std::string SanitizerFlags() {
  const std::string sanitize = VELMORA_SANITIZE;
  return sanitize.empty() ? "" : "-fsanitize=" + sanitize;
}

// The example host, run without a movie, prints its usage and exits with 2;
// that it runs at all shows it found and loaded the installed library.
void ExpectExampleRuns(const std::string& program) {
  const CommandResult run = Shell("LD_LIBRARY_PATH=" + Quote(LibraryDir()) + " " + Quote(program));
  EXPECT_EQ(run.exitCode, 2) << run.output;
  EXPECT_NE(run.output.find("usage:"), std::string::npos) << run.output;
}

TEST(HostInstall, MinimalHostBuildsWithPkgConfig) {
  const std::string env = "PKG_CONFIG_PATH=" + Quote(LibraryDir() + "/pkgconfig") + " ";
  const CommandResult flags = Shell(env + "pkg-config --cflags --libs velmora");
  ASSERT_EQ(flags.exitCode, 0) << flags.output;
  const CommandResult version = Shell(env + "pkg-config --modversion velmora");
  EXPECT_EQ(version.output, "0.3.0\n");

  const std::string program = ScratchDir() + "/minimal_host_pc";
  const std::string flagText = flags.output.substr(0, flags.output.find('\n'));
  const CommandResult build =
      Shell("cc -std=c11 -Wall -Wextra -Werror " + SanitizerFlags() + " " +
            Quote(std::string(VELMORA_SOURCE_DIR) + "/examples/minimal_host.c") + " " + flagText +
            " -lX11 -o " + Quote(program));
  ASSERT_EQ(build.exitCode, 0) << build.output;
  ExpectExampleRuns(program);
}

TEST(HostInstall, MinimalHostBuildsWithFindPackage) {
  const std::string cmake = Quote(CMAKE_COMMAND_PATH);
  const std::string build = ScratchDir() + "/example-build";
  const CommandResult configure =
      Shell(cmake + " -S " + Quote(std::string(VELMORA_SOURCE_DIR) + "/examples") + " -B " +
            Quote(build) + " -DVELMORA_WERROR=ON -DCMAKE_PREFIX_PATH=" + Quote(InstalledPrefix()) +
            " -DCMAKE_C_FLAGS=" + Quote(SanitizerFlags()));
  ASSERT_EQ(configure.exitCode, 0) << configure.output;
  const CommandResult compile = Shell(cmake + " --build " + Quote(build));
  ASSERT_EQ(compile.exitCode, 0) << compile.output;
  ExpectExampleRuns(build + "/minimal_host");
}

// The version macros of the installed header, the pkg-config file and the
// CMake package all carry one version, and the combined number follows the
// three parts.
TEST(HostInstall, HeaderPkgConfigAndCMakePackageCarryOneVersion) {
  const std::string source = ScratchDir() + "/print_version.c";
  std::ofstream(source) << "#include <stdio.h>\n#include <velmora/velmora.h>\n"
                           "int main(void) {\n"
                           "  printf(\"%d.%d.%d %s %d %d\\n\", VELMORA_VERSION_MAJOR,\n"
                           "         VELMORA_VERSION_MINOR, VELMORA_VERSION_PATCH,\n"
                           "         VELMORA_VERSION_STRING, VELMORA_VERSION,\n"
                           "         VELMORA_MAKE_VERSION(VELMORA_VERSION_MAJOR,\n"
                           "                              VELMORA_VERSION_MINOR, 99));\n"
                           "  return 0;\n}\n";
  const std::string program = ScratchDir() + "/print_version";
  const CommandResult build =
      Shell("cc -std=c11 -Wall -Wextra -Werror -I" + Quote(InstalledPrefix() + "/include") + " " +
            Quote(source) + " -o " + Quote(program));
  ASSERT_EQ(build.exitCode, 0) << build.output;
  const CommandResult run = Shell(Quote(program));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  int major = -1, minor = -1, patch = -1, combined = -1, nextPatch = -1;
  char text[64] = {};
  ASSERT_EQ(std::sscanf(run.output.c_str(), "%d.%d.%d %63s %d %d", &major, &minor, &patch, text,
                        &combined, &nextPatch),
            6)
      << run.output;
  const std::string version =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  EXPECT_EQ(text, version);
  EXPECT_EQ(combined, major * 10000 + minor * 100 + patch);
  EXPECT_GT(nextPatch, combined);

  const CommandResult pkgConfig = Shell("PKG_CONFIG_PATH=" + Quote(LibraryDir() + "/pkgconfig") +
                                        " pkg-config --modversion velmora");
  EXPECT_EQ(pkgConfig.output, version + "\n");

  // The package's version file, read the way find_package reads it.
  const std::string script = ScratchDir() + "/package_version.cmake";
  std::ofstream(script) << "set(PACKAGE_FIND_VERSION " << version << ")\n"
                        << "include(\"" << LibraryDir()
                        << "/cmake/velmora/velmoraConfigVersion.cmake\")\n"
                        << "message(\"${PACKAGE_VERSION} ${PACKAGE_VERSION_EXACT}\")\n";
  const CommandResult package = Shell(Quote(CMAKE_COMMAND_PATH) + " -P " + Quote(script));
  EXPECT_EQ(package.output, version + " TRUE\n");
}

// Names of the functions the installed header declares: the word after
// each "VELMORA_CALL" of a declaration.
std::set<std::string> DeclaredFunctions() {
  std::ifstream header(InstalledPrefix() + "/include/velmora/velmora.h");
  std::set<std::string> names;
  for (std::string line; std::getline(header, line);) {
    const size_t call = line.find("VELMORA_CALL ");
    if (line.rfind("VELMORA_API ", 0) != 0 || call == std::string::npos) continue;
    const size_t start = call + 13;
    const size_t end = line.find('(', start);
    if (end != std::string::npos) names.insert(line.substr(start, end - start));
  }
  return names;
}

TEST(HostInstall, InstalledLibraryExportsExactlyTheHeadersFunctions) {
  const CommandResult symbols =
      Shell("nm -D --defined-only " + Quote(LibraryDir() + "/libvelmora.so"));
  ASSERT_EQ(symbols.exitCode, 0) << symbols.output;
  std::set<std::string> exported;
  std::istringstream lines(symbols.output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string address, type, name;
    if (fields >> address >> type >> name) exported.insert(name);
  }
  // The header declares the functions of the export list, and the library
  // exports them, nothing else.
  EXPECT_EQ(DeclaredFunctions(), PublicFunctionNames());
  EXPECT_EQ(exported, PublicFunctionNames());
}

}  // namespace
}  // namespace velmora::test
