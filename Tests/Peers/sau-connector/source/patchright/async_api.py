# The browser automation calls the session script and the stub tool use, without a browser.
import asyncio
import json
import pathlib

HERE = pathlib.Path(__file__).resolve().parent.parent


def behaviour():
    path = HERE / "behaviour.json"
    return json.loads(path.read_text()) if path.exists() else {}


def record(**values):
    with open(HERE / "seen.jsonl", "a") as log:
        log.write(json.dumps(values, default=str) + "\n")


class Page:
    def __init__(self):
        self.handlers = {}
        self.watcher = None

    def on(self, event, handler):
        self.handlers[event] = handler

    async def goto(self, url, wait_until=None):
        record(goto=url, wait_until=wait_until)

        # The user closes the window: the test creates "close-page". A test that died first
        # leaves no window open for long.
        async def watch():
            for _ in range(1200):
                if (HERE / "close-page").exists():
                    break
                await asyncio.sleep(0.05)
            self.handlers["close"](self)

        self.watcher = asyncio.get_running_loop().create_task(watch())


class BrowserContext:
    def __init__(self, state):
        self.state = state

    async def new_page(self):
        return Page()

    async def storage_state(self, path=None, **named):
        if path is not None:
            pathlib.Path(path).write_text("cookies written to disk")
        return behaviour().get("fresh", {"cookies": [{"name": "fresh"}], "origins": []})


class Browser:
    async def new_context(self, **named):
        record(context=named.get("storage_state"))
        return BrowserContext(named.get("storage_state"))


class Chromium:
    async def launch(self, **named):
        record(launch=named)
        if behaviour().get("browser") == "broken":
            raise RuntimeError("the browser did not start")
        return Browser()


class Playwright:
    chromium = Chromium()


class Manager:
    async def __aenter__(self):
        return Playwright()

    async def __aexit__(self, *failure):
        return False


def async_playwright():
    return Manager()
