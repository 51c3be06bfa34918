"""The wheel holds a native library for one platform but no extension
module, so it is tagged py3-none-<platform>: any Python 3 of that platform
loads it through ctypes. The platform comes from setup.cfg, which
build_wheel.py writes."""
from setuptools import Distribution, setup
from wheel.bdist_wheel import bdist_wheel


class BinaryDistribution(Distribution):
    def has_ext_modules(self):
        return True  # the library: a platform wheel, installed as platform files


class platform_wheel(bdist_wheel):
    def get_tag(self):
        return "py3", "none", self.plat_name.replace("-", "_").replace(".", "_")


setup(distclass=BinaryDistribution, cmdclass={"bdist_wheel": platform_wheel})
