// A model service on loopback for the agent tools under test: the OpenAI Responses API
// (POST …/responses) and the Anthropic Messages API (POST …/messages), both streamed as SSE.
// Prints the port on its first line, and writes it to $FAKE_MODEL_PORT_FILE when set. Every
// request is appended to $FAKE_MODEL_LOG when set. With $FAKE_MODEL_FAIL set to an HTTP status,
// every model request is refused with that status and the API's error body ($FAKE_MODEL_FAIL_BODY
// in its place when set, and a "retry-after" header of $FAKE_MODEL_RETRY_AFTER seconds when set);
// with $FAKE_MODEL_FAIL_TIMES set too, only that many model requests are refused and the later
// ones answered. $FAKE_MODEL_LISTEN_PORT picks the port, and $FAKE_MODEL_LISTEN_AFTER a wait in
// milliseconds before the server listens (until then connections are refused);
// with $FAKE_MODEL_HANG
// set, no model request is ever answered (the connection stays open). The server ends when
// the process that started it does.
// The answer: when the tool offers a shell tool and has not yet run one, a call to it
// (FAKE_MODEL_COMMAND, default "echo brivel"), else the text FAKE_MODEL_REPLY. With
// FAKE_MODEL_TOOL set to "namespace/name" (a tool server's tool as Codex offers it) and that tool
// offered, the first call goes to it instead, with the JSON arguments of FAKE_MODEL_TOOL_ARGUMENTS;
// until it is offered, the shell command runs (at most 60 times), then the reply follows. Claude
// Code's offered "mcp__<server>__<name>" is called the same way, in place of its Glob call.
// FAKE_MODEL_REPLIES, a JSON list of [marker, reply] pairs, picks the text reply per request: the
// first pair whose marker occurs in the request's texts, else FAKE_MODEL_REPLY.
import http from "node:http";
import fs from "node:fs";

const reply = process.env.FAKE_MODEL_REPLY ?? "完成了。";
const command = process.env.FAKE_MODEL_COMMAND ?? "echo brivel";
const log = process.env.FAKE_MODEL_LOG;
const failStatus = Number(process.env.FAKE_MODEL_FAIL ?? 0);
const failBody = process.env.FAKE_MODEL_FAIL_BODY;
const retryAfter = process.env.FAKE_MODEL_RETRY_AFTER;
let failsLeft = process.env.FAKE_MODEL_FAIL_TIMES === undefined ? Infinity : Number(process.env.FAKE_MODEL_FAIL_TIMES);
const hang = Boolean(process.env.FAKE_MODEL_HANG);
const [toolSpace, toolName] = (process.env.FAKE_MODEL_TOOL ?? "/").split("/");
const toolArguments = process.env.FAKE_MODEL_TOOL_ARGUMENTS ?? "{}";
const replies = JSON.parse(process.env.FAKE_MODEL_REPLIES ?? "[]");
let counter = 0;

// Every string inside a request body, joined, for the markers of FAKE_MODEL_REPLIES.
function texts(value) {
  if (typeof value === "string") return value;
  if (Array.isArray(value)) return value.map(texts).join("\n");
  if (value && typeof value === "object") return Object.values(value).map(texts).join("\n");
  return "";
}

function replyFor(body) {
  const all = texts(body.input ?? body.messages ?? []);
  const found = replies.find(([marker]) => all.includes(marker));
  return found ? found[1] : reply;
}

function sse(res, events) {
  res.writeHead(200, { "content-type": "text/event-stream", "cache-control": "no-cache" });
  for (const [event, data] of events) res.write(`event: ${event}\ndata: ${JSON.stringify(data)}\n\n`);
  res.end();
}

function responses(body, res) {
  const id = `resp_${++counter}`;
  const tools = (body.tools ?? []).map((t) => t.name).filter(Boolean);
  const ran = JSON.stringify(body.input ?? []).includes("function_call_output");
  const shell = ["shell_command", "exec_command", "shell"].find((n) => tools.includes(n));
  const usage = { input_tokens: 1200, input_tokens_details: { cached_tokens: 200 }, output_tokens: 34,
                  output_tokens_details: { reasoning_tokens: 0 }, total_tokens: 1234 };
  const offered = (body.tools ?? []).some((t) => t.type === "namespace" && t.name === toolSpace &&
    (t.tools ?? []).some((inner) => inner.name === toolName));
  const input = Array.isArray(body.input) ? body.input : [];
  const calls = (name) => input.filter((i) => i.type === "function_call" && (i.name === name || i.name?.endsWith(`__${name}`))).length;
  const shellCall = () => {
    const args = shell === "exec_command" ? { cmd: command } : shell === "shell" ? { command: ["bash", "-lc", command] } : { command };
    return { type: "function_call", id: `fc_${counter}`, call_id: `call_${counter}`, name: shell,
             arguments: JSON.stringify(args), status: "completed" };
  };
  const answer = { type: "message", id: `msg_${counter}`, role: "assistant", status: "completed", phase: "final_answer",
                   content: [{ type: "output_text", text: replyFor(body), annotations: [] }] };
  const items = [];
  if (toolName && offered && !calls(toolName)) {
    items.push({ type: "function_call", id: `fc_${counter}`, call_id: `call_${counter}`, namespace: toolSpace, name: toolName,
                 arguments: toolArguments, status: "completed" });
  } else if (toolName && !offered && !calls(toolName) && shell && calls(shell) < 60) {
    // The tool's server is still starting (Codex does not wait for it): the shell command runs
    // meanwhile, and the next request looks again.
    items.push(shellCall());
  } else if (!toolName && shell && !ran) {
    items.push({ type: "message", id: `msg_${counter}a`, role: "assistant", status: "completed", phase: "commentary",
                 content: [{ type: "output_text", text: "先看看 **项目**", annotations: [] }] });
    items.push(shellCall());
  } else {
    items.push(answer);
  }
  const events = [["response.created", { type: "response.created", response: { id, status: "in_progress", output: [] } }]];
  items.forEach((item, index) => {
    events.push(["response.output_item.added", { type: "response.output_item.added", output_index: index, item: { ...item, status: "in_progress" } }]);
    if (item.type === "message") {
      const text = item.content[0].text;
      events.push(["response.output_text.delta", { type: "response.output_text.delta", item_id: item.id, output_index: index, content_index: 0, delta: text }]);
    }
    events.push(["response.output_item.done", { type: "response.output_item.done", output_index: index, item }]);
  });
  events.push(["response.completed", { type: "response.completed", response: { id, status: "completed", output: items, usage } }]);
  sse(res, events);
}

function messages(body, res) {
  const id = `msg_${++counter}`;
  const model = body.model ?? "claude-fake";
  const usage = { input_tokens: 10, cache_creation_input_tokens: 100, cache_read_input_tokens: 1000, output_tokens: 5 };
  const tools = (body.tools ?? []).map((t) => t.name);
  const used = JSON.stringify(body.messages ?? []).includes("tool_result");
  const events = [["message_start", { type: "message_start", message: { id, type: "message", role: "assistant", model, content: [],
    stop_reason: null, stop_sequence: null, usage: { ...usage, output_tokens: 1 } } }]];
  let stop = "end_turn";
  // A tool server's tool as Claude Code offers it: "mcp__<server>__<name>".
  const serverTool = toolName && tools.find((name) => name.startsWith("mcp__") && name.endsWith(`__${toolName}`));
  const serverToolUsed = serverTool && JSON.stringify(body.messages ?? []).includes(`"name":"${serverTool}"`);
  if (serverTool && !serverToolUsed) {
    events.push(["content_block_start", { type: "content_block_start", index: 0, content_block: { type: "tool_use", id: `toolu_${counter}`, name: serverTool, input: {} } }]);
    events.push(["content_block_delta", { type: "content_block_delta", index: 0, delta: { type: "input_json_delta", partial_json: toolArguments } }]);
    events.push(["content_block_stop", { type: "content_block_stop", index: 0 }]);
    stop = "tool_use";
  } else if (!toolName && tools.includes("Glob") && !used) {
    events.push(["content_block_start", { type: "content_block_start", index: 0, content_block: { type: "text", text: "" } }]);
    events.push(["content_block_delta", { type: "content_block_delta", index: 0, delta: { type: "text_delta", text: "先看看 **项目**" } }]);
    events.push(["content_block_stop", { type: "content_block_stop", index: 0 }]);
    events.push(["content_block_start", { type: "content_block_start", index: 1, content_block: { type: "tool_use", id: `toolu_${counter}`, name: "Glob", input: {} } }]);
    events.push(["content_block_delta", { type: "content_block_delta", index: 1, delta: { type: "input_json_delta", partial_json: JSON.stringify({ pattern: "**/*.txt" }) } }]);
    events.push(["content_block_stop", { type: "content_block_stop", index: 1 }]);
    stop = "tool_use";
  } else {
    events.push(["content_block_start", { type: "content_block_start", index: 0, content_block: { type: "text", text: "" } }]);
    events.push(["content_block_delta", { type: "content_block_delta", index: 0, delta: { type: "text_delta", text: replyFor(body) } }]);
    events.push(["content_block_stop", { type: "content_block_stop", index: 0 }]);
  }
  events.push(["message_delta", { type: "message_delta", delta: { stop_reason: stop, stop_sequence: null }, usage: { output_tokens: usage.output_tokens } }]);
  events.push(["message_stop", { type: "message_stop" }]);
  sse(res, events);
}

const server = http.createServer((req, res) => {
  let chunks = [];
  req.on("data", (c) => chunks.push(c));
  req.on("end", () => {
    const text = Buffer.concat(chunks).toString("utf8");
    if (log) fs.appendFileSync(log, `${req.method} ${req.url}\n${text}\n`);
    let body = {};
    try { body = text ? JSON.parse(text) : {}; } catch { body = {}; }
    const path = req.url.split("?")[0];
    if (hang && req.method === "POST" && (path.endsWith("/responses") || path.endsWith("/messages"))) return;
    if (failStatus && failsLeft > 0 && req.method === "POST" && (path.endsWith("/responses") || path.endsWith("/messages"))) {
      failsLeft -= 1;
      res.writeHead(failStatus, { "content-type": "application/json", ...(retryAfter ? { "retry-after": retryAfter } : {}) });
      if (failBody !== undefined) return res.end(failBody);
      const error = path.endsWith("/messages")
        ? { type: "error", error: { type: { 401: "authentication_error", 403: "permission_error" }[failStatus] ?? "invalid_request_error",
                                    message: "model not served here" } }
        : { error: { type: "invalid_request_error", code: "model_not_found", message: "model not served here" } };
      return res.end(JSON.stringify(error));
    }
    if (req.method === "POST" && path.endsWith("/responses")) return responses(body, res);
    if (req.method === "POST" && path.endsWith("/messages")) {
      if (body.stream === false || body.stream === undefined) {
        res.writeHead(200, { "content-type": "application/json" });
        return res.end(JSON.stringify({ id: "msg_plain", type: "message", role: "assistant", model: body.model, content: [{ type: "text", text: reply }],
          stop_reason: "end_turn", stop_sequence: null, usage: { input_tokens: 1, output_tokens: 1 } }));
      }
      return messages(body, res);
    }
    if (path.endsWith("/count_tokens")) {
      res.writeHead(200, { "content-type": "application/json" });
      return res.end(JSON.stringify({ input_tokens: 1 }));
    }
    res.writeHead(404, { "content-type": "application/json" });
    res.end(JSON.stringify({ error: { type: "not_found", message: "not here" } }));
  });
});
setTimeout(() => server.listen(Number(process.env.FAKE_MODEL_LISTEN_PORT ?? 0), "127.0.0.1", () => {
  const port = `${server.address().port}\n`;
  process.stdout.write(port);
  const file = process.env.FAKE_MODEL_PORT_FILE;
  if (file) {
    fs.writeFileSync(`${file}.part`, port);
    fs.renameSync(`${file}.part`, file);
  }
}), Number(process.env.FAKE_MODEL_LISTEN_AFTER ?? 0));
const parent = process.ppid;
setInterval(() => { if (process.ppid !== parent) process.exit(0); }, 500).unref();
