// A loopback HTTPS server of a test's own, with a throw-away certificate for 127.0.0.1 made by
// openssl: the web view can be told to trust it, so that a page of another origin really loads.
// It records the path of every request and answers each with a small page (or "pong" to
// /ping, readable from any origin).

import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { createServer } from "node:https";

/** Starts the server; gives its origin, its certificate (PEM), the paths asked for and close(). */
export async function startHttpsServer(folder, page) {
  execFileSync(
    "openssl",
    ["req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
     "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
     "-keyout", `${folder}/https-key.pem`, "-out", `${folder}/https-cert.pem`],
    { stdio: "ignore" },
  );
  const certificate = readFileSync(`${folder}/https-cert.pem`, "utf8");
  const paths = [];
  const server = createServer({ key: readFileSync(`${folder}/https-key.pem`), cert: certificate }, (req, res) => {
    const path = new URL(req.url, "https://127.0.0.1").pathname;
    paths.push(path);
    if (path === "/ping") {
      res.writeHead(200, { "content-type": "text/plain", "access-control-allow-origin": "*" });
      res.end("pong");
    } else {
      res.writeHead(200, { "content-type": "text/html; charset=utf-8" });
      res.end(page);
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    origin: `https://127.0.0.1:${server.address().port}`,
    certificate,
    paths,
    close: () =>
      new Promise((resolve) => {
        server.close(resolve);
        server.closeAllConnections(); // the web view keeps its connections open
      }),
  };
}
