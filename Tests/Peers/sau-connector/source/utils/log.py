# Like the tool's logger: its files go under conf.BASE_DIR as it is when this is imported.
import conf
from patchright.async_api import record

(conf.BASE_DIR / "logs").mkdir(exist_ok=True)
record(log_folder=str(conf.BASE_DIR))


class Logger:
    def remove(self):
        record(log_removed=True)


logger = Logger()
