// A local nginx for the benchmark: HTTPS on 127.0.0.1 with HTTP/1.1 and
// HTTP/2, its own configuration and a throw-away certificate in a folder of ours.
#pragma once

#include <memory>
#include <string>

#include "base/expected.h"

namespace velk::bench {

class Nginx {
 public:
  // Serves the files below `root`; writes its configuration, certificate and logs into `work_dir`.
  static Expected<std::unique_ptr<Nginx>, std::string> start(const std::string& work_dir,
                                                             const std::string& root);
  ~Nginx();  // stops it and waits for it
  Nginx(const Nginx&) = delete;
  Nginx& operator=(const Nginx&) = delete;

  std::string url(const std::string& path) const;  // "https://127.0.0.1:<port>/<path>"
  const std::string& ca_file() const { return ca_file_; }

 private:
  Nginx(int pid, int port, std::string ca_file) : pid_(pid), port_(port), ca_file_(std::move(ca_file)) {}

  int pid_;
  int port_;
  std::string ca_file_;
};

}  // namespace velk::bench
