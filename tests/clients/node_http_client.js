// Sends the requests named on the command line (GET or HEAD) to /step one after another, through
// Node's own http module with a keep-alive agent, and prints one JSON line per reply. Any error
// ends it with status 1.
"use strict";
const http = require("node:http");

const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });

function send(method) {
    return new Promise((resolve, reject) => {
        const request = http.request(
            { host: "127.0.0.1", port: 7878, path: "/step", method, agent, timeout: 10000 },
            (response) => {
                const chunks = [];
                response.on("data", (chunk) => chunks.push(chunk));
                response.on("end", () => resolve({
                    method,
                    status: response.statusCode,
                    length: response.headers["content-length"] ?? null,
                    body: Buffer.concat(chunks).toString("utf8"),
                }));
                response.on("error", reject);
            });
        request.on("timeout", () => request.destroy(new Error("timed out")));
        request.on("error", reject);
        request.end();
    });
}

(async () => {
    for (const method of process.argv.slice(2)) {
        console.log(JSON.stringify(await send(method)));
    }
    agent.destroy();
})().catch((error) => {
    console.error(`node http: ${error.code ?? ""} ${error.message}`);
    process.exit(1);
});
