# The tool's parser and dispatcher, doing with the browser what the real commands do with it.
import argparse
import os
import time

from patchright.async_api import async_playwright, behaviour, record
from sau_commands import arguments


def build_parser():
    parser = argparse.ArgumentParser()
    parser.add_argument("platform")
    parser.add_argument("action")
    parser.add_argument("--account", required=True)
    parser.add_argument("--file")
    parser.add_argument("--title")
    parser.add_argument("--desc")
    parser.add_argument("--draft", action="store_true")
    parser.add_argument("--headed", action="store_true")
    return parser


async def dispatch(options):
    wanted = behaviour()
    print("tool chatter on standard output", flush=True)
    marker = arguments.resolve_account_file(options.platform, options.account)
    # As the process was started: Python itself may add LC_CTYPE to os.environ.
    with open("/proc/self/environ", "rb") as started:
        environment = dict(item.decode().split("=", 1) for item in started.read().split(b"\0") if item)
    mask = os.umask(0)
    os.umask(mask)
    record(action=options.action, account=options.account, file=options.file, title=options.title,
           desc=options.desc, draft=options.draft, umask=mask, environment=environment, folder=os.getcwd(),
           marker=str(marker), marker_mode=(marker.stat().st_mode & 0o777) if marker.exists() else None)
    time.sleep(wanted.get("sleep", 0))
    async with async_playwright() as playwright:
        browser = await playwright.chromium.launch(headless=not options.headed)
        if options.action == "login":
            context = await browser.new_context()
        else:
            context = await browser.new_context(storage_state=wanted.get("open", str(marker)))
        if wanted.get("write_marker"):
            marker.write_text("cookies")
        if options.action != "check":
            await context.storage_state(path=wanted.get("save", str(marker)))
    return wanted.get("code", 0)
