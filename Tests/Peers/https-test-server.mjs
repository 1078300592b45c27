// An HTTPS server on loopback for the HTTP client's tests and for every test of a service that
// downloads or searches: it answers from a table of routes with a test certificate.
//
// Environment: HTTPS_TEST_CERT and HTTPS_TEST_KEY (PEM files), HTTPS_TEST_ROUTES (a JSON file read
// again on every request, so a test can change the answers while the server runs), HTTPS_TEST_LOG
// (every request is appended as one JSON line: method, url, headers, body in Base64) and
// HTTPS_TEST_PORT_FILE (the port is written there once the server listens).
//
// The routes file maps a path (without the query) to an answer, "*" to the answer for any other
// path; an unknown path answers 404:
//   { "status": 200, "headers": {"content-type": "application/json"}, "body": "<Base64>",
//     "delayMs": 0,        // wait before the answer begins
//     "endless": false }   // after the body, send "x" bytes until the client goes away
// The server runs until it is stopped.
import https from "node:https";
import fs from "node:fs";
import crypto from "node:crypto";

const env = process.env;
const routesFile = env.HTTPS_TEST_ROUTES;
const log = env.HTTPS_TEST_LOG;

function answerFor(path) {
  let routes = {};
  try {
    routes = JSON.parse(fs.readFileSync(routesFile, "utf8"));
  } catch {
    routes = {};
  }
  return routes[path] ?? routes["*"] ?? { status: 404, body: Buffer.from("not found").toString("base64") };
}

const server = https.createServer(
  { key: fs.readFileSync(env.HTTPS_TEST_KEY), cert: fs.readFileSync(env.HTTPS_TEST_CERT) },
  (req, res) => {
    const chunks = [];
    const hash = crypto.createHash("sha256");
    let length = 0;
    req.on("data", (chunk) => {
      hash.update(chunk);
      length += chunk.length;
      if (length <= 16 * 1024 * 1024) chunks.push(chunk);
      else chunks.length = 0;
    });
    req.on("end", () => {
      if (log) {
        const entry = { method: req.method, url: req.url, headers: req.headers,
                        body: length <= 16 * 1024 * 1024 ? Buffer.concat(chunks).toString("base64") : "",
                        bodyLength: length, bodySha256: hash.digest("hex") };
        fs.appendFileSync(log, JSON.stringify(entry) + "\n");
      }
      const path = new URL(req.url, "https://loopback").pathname;
      const answer = answerFor(path);
      const send = () => {
        res.writeHead(answer.status ?? 200, answer.headers ?? {});
        const body = Buffer.from(answer.body ?? "", "base64");
        if (!answer.endless) {
          res.end(body);
          return;
        }
        res.write(body);
        const filler = Buffer.alloc(64 * 1024, "x");
        const pump = () => {
          while (!res.destroyed && res.write(filler)) {}
          if (!res.destroyed) res.once("drain", pump);
        };
        res.on("error", () => {});
        pump();
      };
      if (answer.delayMs) setTimeout(send, answer.delayMs);
      else send();
    });
  },
);
server.on("tlsClientError", () => {});
server.listen(0, "127.0.0.1", () => {
  const port = server.address().port;
  if (env.HTTPS_TEST_PORT_FILE) {
    fs.writeFileSync(env.HTTPS_TEST_PORT_FILE + ".part", String(port));
    fs.renameSync(env.HTTPS_TEST_PORT_FILE + ".part", env.HTTPS_TEST_PORT_FILE);
  }
  console.log(port);
});
