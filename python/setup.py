"""The wheel holds a native library and kestrin for one platform but no
extension module, so it is tagged py3-none-<platform>: any Python 3 of that
platform runs it. build_wheel.py puts the two files into src/vantorel of a
copy of this tree and names the platform in setup.cfg; built from the
source tree itself (pip install ./python), they are built with CMake, or
the build stops saying what it needs: never a package without them."""
import os
import sys

from setuptools import Distribution, setup
from setuptools.command.build_py import build_py

try:
    from wheel.bdist_wheel import bdist_wheel
except ImportError:
    sys.exit("vantorel: building needs the Python module wheel (on Debian: apt install python3-wheel; in a venv, "
             "one made with --system-site-packages has it)")

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import native  # noqa: E402


class BinaryDistribution(Distribution):
    def has_ext_modules(self):
        return True  # the library: a platform wheel, installed as platform files


class platform_wheel(bdist_wheel):
    def get_tag(self):
        return "py3", "none", self.plat_name.replace("-", "_").replace(".", "_")


class build_with_native(build_py):
    """The package's files, and the library and kestrin beside them."""

    def run(self):
        super().run()
        for given in ("linux_x86_64", "win32"):
            if all(os.path.isfile(os.path.join(HERE, "src", "vantorel", name)) for name in native.names(given)):
                return  # build_wheel.py's copy, for any platform: package data already
        platform = "win32" if os.name == "nt" else "linux_x86_64"
        package = os.path.join(self.build_lib, "vantorel")
        try:
            library, kestrin = native.build_from_source(os.path.dirname(HERE), os.path.abspath(
                self.get_finalized_command("build").build_temp))
        except native.BuildError as e:
            sys.exit(str(e))
        native.place(platform, library, kestrin, package)


if __name__ == "__main__":
    setup(distclass=BinaryDistribution, cmdclass={"bdist_wheel": platform_wheel, "build_py": build_with_native})
