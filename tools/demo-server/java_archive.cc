/*
 * Turns a JDK folder into a gzip tar kept under state_dir/java and returns its bytes, SHA-256 and
 * JAVA_VERSION. The archive is packed only when no regular file exists at its path yet. tar writes
 * to a .part file, which is renamed into place on success and removed on failure, so a failed pack
 * never leaves a file that the existence check would take for a finished archive.
 */
#include "java_archive.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "digests.h"

extern char** environ;

namespace velk::demo {
namespace {

namespace fs = std::filesystem;

// Gives an empty result only when the file cannot be opened.
std::optional<std::string> read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Runs `argv` to its end; true when it exits with 0.
bool run_to_end(std::vector<std::string> argv) {
  // argv is taken by value so these pointers into its own strings stay valid through the spawn;
  // posix_spawnp looks up the first word on PATH.
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, pointers[0], nullptr, nullptr, pointers.data(), environ) != 0) return false;
  int status = 0;
  // waitpid is tried again when a signal interrupts it; any other failure counts as a failed run.
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Reads the JDK's release file: a line JAVA_VERSION="17.0.13" gives 17.0.13 by dropping the key
// and the last character, the closing quote. A missing file or line gives "unknown".
std::string java_version_of(const fs::path& jdk) {
  std::ifstream release(jdk / "release");
  for (std::string line; std::getline(release, line);) {
    const std::string key = "JAVA_VERSION=\"";
    if (line.rfind(key, 0) == 0 && line.size() > key.size())
      return line.substr(key.size(), line.size() - key.size() - 1);
  }
  return "unknown";
}

}  // namespace

Expected<JavaArchive, std::string> ensure_java_archive(const std::string& jdk_dir,
                                                       const std::string& state_dir) {
  const fs::path jdk = fs::path(jdk_dir).lexically_normal();
  // A trailing slash leaves an empty filename after normalizing, so /opt/jdk-17/ still yields the
  // name jdk-17 through its parent.
  const std::string name = (jdk.filename().empty() ? jdk.parent_path() : jdk).filename().string();
  if (!fs::is_regular_file(jdk / "bin" / "java")) return unexpected("no JDK at " + jdk_dir);
  const fs::path folder = fs::path(state_dir) / "java";
  const fs::path archive = folder / (name + ".tar.gz");
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return unexpected("cannot create " + folder.string() + ": " + error.message());

  if (!fs::is_regular_file(archive)) {
    const fs::path partial = archive.string() + ".part";
    // tar runs from the JDK's parent folder, so every entry begins with name/ and the excludes
    // carry that prefix too.
    const fs::path root = jdk.parent_path();
    // gzip -1: the archive only travels over loopback, packing time matters more.
    const bool packed = run_to_end({"tar", "--create", "--dereference", "--use-compress-program=gzip -1",
                                    "--file", partial.string(), "--directory", root.string(),
                                    "--exclude=" + name + "/lib/src.zip", "--exclude=" + name + "/lib/ct.sym",
                                    name + "/bin", name + "/conf", name + "/lib", name + "/release"});
    if (!packed) {
      fs::remove(partial, error);
      return unexpected("tar could not pack " + jdk_dir);
    }
    fs::rename(partial, archive, error);
    if (error) return unexpected("cannot move the Java archive into place: " + error.message());
  }
  // The archive is read back in both cases, newly packed or kept from an earlier start, so the
  // hash always describes the bytes on disk.
  auto bytes = read_whole(archive);
  if (!bytes) return unexpected("cannot read " + archive.string());
  JavaArchive result;
  result.sha256 = sha256_hex(*bytes);
  result.file = served_file(std::move(*bytes), "application/gzip");
  result.release_name = java_version_of(jdk);
  return result;
}

}  // namespace velk::demo
