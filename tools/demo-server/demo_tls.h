// The demo's own certificate authority and server certificate, made on first start in the
// state folder and reused later, so a launcher built to trust the CA keeps trusting it.
#pragma once

#include <string>
#include <vector>

#include "base/expected.h"

namespace velk::demo {

struct DemoTlsFiles {
  std::string ca_file;    // PEM CA certificate: what clients trust
  std::string cert_file;  // PEM server certificate, issued by the CA
  std::string key_file;   // PEM server key
};

// `state_dir`/tls/{ca.pem,server-cert.pem,server-key.pem}. The server certificate names
// `names` (IP addresses and host names). A new server certificate is issued by the kept CA
// when the names change or it is about to expire; a new CA only when it is missing.
Expected<DemoTlsFiles, std::string> ensure_demo_tls(const std::string& state_dir,
                                                    const std::vector<std::string>& names);

}  // namespace velk::demo
