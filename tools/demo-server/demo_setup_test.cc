// Start-up pieces of the demo server: its command line, the kept CA and certificate, and the
// packed Java runtime.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <filesystem>

#include "demo_tls.h"
#include "digests.h"
#include "java_archive.h"
#include "options.h"
#include "testing/run_process.h"
#include "testing/temp_dir.h"

namespace velk::demo {
namespace {

namespace fs = std::filesystem;

// Four default paths for parse_demo_options; the third is the key, and an empty one is refused
// below.
const OptionDefaults kDefaults{"/state", "/content", "/key.pem", "/jdk"};

TEST(DemoOptionsTest, ReadsTheCommandLine) {
  auto defaults = parse_demo_options({}, kDefaults);
  ASSERT_TRUE(defaults) << defaults.error();
  // With no arguments, the port is 47443 and no newer update is offered.
  EXPECT_EQ(defaults->port, 47443);
  EXPECT_EQ(defaults->state_dir, "/state");
  EXPECT_FALSE(defaults->newer_update);

  auto given =
      parse_demo_options({"--port", "0", "--state", "/tmp/s", "--game-seconds", "2", "--newer-update",
                          "--update-binary", "/tmp/velk", "--update-gate", "/tmp/go"},
                         kDefaults);
  ASSERT_TRUE(given) << given.error();
  // Port 0 is accepted as a value.
  EXPECT_EQ(given->port, 0);
  EXPECT_EQ(given->state_dir, "/tmp/s");
  EXPECT_EQ(given->game_seconds, 2);
  EXPECT_TRUE(given->newer_update);
  EXPECT_EQ(given->update_binary, "/tmp/velk");
  EXPECT_EQ(given->update_gate, "/tmp/go");
  // The update gate stays empty unless it is given.
  EXPECT_EQ(defaults->update_gate, "");

  // Each line must be refused. The cases are a port above 65535, a negative port, a port with
  // trailing text, a flag with no value, --newer-update without --update-binary, an unknown flag,
  // and more than 3600 game seconds.
  const std::vector<std::vector<std::string>> mistakes = {
      {"--port", "65536"}, {"--port", "-1"},    {"--port", "80x"},         {"--port"},
      {"--newer-update"},  {"--colour", "red"}, {"--game-seconds", "3601"}};
  for (const auto& args : mistakes) EXPECT_FALSE(parse_demo_options(args, kDefaults)) << args[0];
  EXPECT_FALSE(parse_demo_options({}, {"/state", "/content", "", "/jdk"})) << "no key";
}

struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};
// Returns null when the file is missing or holds no PEM certificate.
std::unique_ptr<X509, X509Free> read_cert(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return nullptr;
  std::unique_ptr<X509, X509Free> cert(PEM_read_X509(file, nullptr, nullptr, nullptr));
  std::fclose(file);
  return cert;
}

TEST(DemoTlsTest, KeepsTheCaAndIssuesForTheNamesGiven) {
  testing::TempDir dir;
  // An IP address, a plain host name and a dotted host name, so both IP and DNS alternative names
  // are produced.
  auto first = ensure_demo_tls(dir.path(), {"127.0.0.1", "localhost", "api.zorvek.example"});
  ASSERT_TRUE(first) << first.error();
  const std::string ca = testing::read_file(first->ca_file);
  const std::string server = testing::read_file(first->cert_file);

  // openssl itself accepts the chain for every name, and no other.
  const auto verify = [&](const std::string& flag, const std::string& name) {
    // Runs the openssl command-line tool, so the test needs it on PATH; exit code 0 means the
    // chain and the name verified.
    return testing::run_process(dir / "verify", "openssl",
                                {"verify", "-CAfile", first->ca_file, flag, name, first->cert_file})
               .exit_code == 0;
  };
  EXPECT_TRUE(verify("-verify_ip", "127.0.0.1"));
  EXPECT_TRUE(verify("-verify_hostname", "localhost"));
  EXPECT_TRUE(verify("-verify_hostname", "api.zorvek.example"));
  EXPECT_FALSE(verify("-verify_hostname", "other.example"));
  // An address one step from a listed IP must fail, so the IP entry is an exact match.
  EXPECT_FALSE(verify("-verify_ip", "127.0.0.2"));

  // The same names on a second start must leave both files byte-for-byte unchanged.
  auto again = ensure_demo_tls(dir.path(), {"127.0.0.1", "localhost", "api.zorvek.example"});
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(testing::read_file(again->ca_file), ca);
  EXPECT_EQ(testing::read_file(again->cert_file), server);

  // Other names: a new server certificate from the same CA.
  auto renamed = ensure_demo_tls(dir.path(), {"127.0.0.1", "localhost", "api.other.example"});
  ASSERT_TRUE(renamed) << renamed.error();
  EXPECT_EQ(testing::read_file(renamed->ca_file), ca);
  EXPECT_NE(testing::read_file(renamed->cert_file), server);
  auto cert = read_cert(renamed->cert_file);
  ASSERT_TRUE(cert);
  // X509_check_host returns 1 only on a match: the new name must be present and the old one gone.
  EXPECT_EQ(X509_check_host(cert.get(), "api.other.example", 0, 0, nullptr), 1);
  EXPECT_NE(X509_check_host(cert.get(), "api.zorvek.example", 0, 0, nullptr), 1);
}

TEST(JavaArchiveTest, PacksTheRuntimeOnceWithLinksResolved) {
  testing::TempDir dir;
  const std::string jdk = dir / "jdks/test-jdk";
  // A minimal JDK tree: a launcher script, the modules file, a file that must be left out, a
  // release file and a link to a file outside the tree.
  testing::write_file(jdk + "/bin/java", "#!/bin/sh\necho java\n");
  testing::write_file(jdk + "/lib/modules", "modules");
  testing::write_file(jdk + "/lib/ct.sym", "compiler only");
  testing::write_file(dir / "etc/java.security", "security settings");
  testing::write_file(jdk + "/release", "JAVA_VERSION=\"17.0.99\"\n");
  fs::create_directories(jdk + "/conf/security");
  // The link points outside the JDK. The archive must hold a regular file in its place, which the
  // " -> " check below confirms.
  fs::create_symlink(dir / "etc/java.security", jdk + "/conf/security/java.security");

  auto packed = ensure_java_archive(jdk, dir / "state");
  ASSERT_TRUE(packed) << packed.error();
  // The release name is read from JAVA_VERSION in the release file.
  EXPECT_EQ(packed->release_name, "17.0.99");
  // The archive is stored as state/java/<JDK folder name>.tar.gz.
  const std::string archive = dir / "state/java/test-jdk.tar.gz";
  EXPECT_EQ(packed->sha256, sha256_hex(testing::read_file(archive)));
  EXPECT_EQ(packed->file.size(), fs::file_size(archive));

  const auto listing = testing::run_process(dir / "list", "tar", {"-tvzf", archive});
  ASSERT_EQ(listing.exit_code, 0) << listing.err;
  EXPECT_NE(listing.out.find("test-jdk/bin/java"), std::string::npos) << listing.out;
  EXPECT_NE(listing.out.find("test-jdk/lib/modules"), std::string::npos) << listing.out;
  // ct.sym must be left out of the archive.
  EXPECT_EQ(listing.out.find("ct.sym"), std::string::npos) << listing.out;
  EXPECT_EQ(listing.out.find(" -> "), std::string::npos) << "no links: " << listing.out;

  // Kept: a second start reuses the archive even when the JDK changed.
  testing::write_file(jdk + "/lib/modules", "changed");
  auto reused = ensure_java_archive(jdk, dir / "state");
  ASSERT_TRUE(reused) << reused.error();
  // An unchanged digest proves the archive was reused, not repacked.
  EXPECT_EQ(reused->sha256, packed->sha256);

  // A JDK folder that does not exist is an error.
  EXPECT_FALSE(ensure_java_archive(dir / "no-jdk", dir / "state"));
}

}  // namespace
}  // namespace velk::demo
