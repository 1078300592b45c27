import pathlib

BASE_DIR = pathlib.Path(__file__).resolve().parent.parent


def resolve_account_file(platform, account):
    return BASE_DIR / "cookies" / f"{platform}_{account}.json"
