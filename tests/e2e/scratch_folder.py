"""The files of a test's own scratch folder."""
import os


class ScratchFolder:
    """For a test case whose setUp makes its folder `self.dir`."""

    def path(self, *names):
        return os.path.join(self.dir, *names)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()
