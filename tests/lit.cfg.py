# lit configuration of the command-line tests.
import os
import shutil
import sys
import lit.formats

config.name = "zrk"
config.test_format = lit.formats.ShTest(execute_external=True)
config.suffixes = [".test"]
config.test_source_root = os.path.dirname(__file__)
config.test_exec_root = os.path.join(os.path.dirname(config.zrk_bin_dir), "tests", "lit-out")
config.excludes = ["Inputs"]

path = os.pathsep.join([config.zrk_bin_dir, config.filecheck_dir, config.split_file_dir,
                       config.environment.get("PATH", os.environ.get("PATH", ""))])
config.environment["PATH"] = path
# A clean environment: no configuration file or message file from the user.
for var in ["QMC_CONFIG_PATH", "QMC_ERROR_FILE", "QMC_EXEC_PATH", "ZRKDIR", "LINUXUNITS",
            "MACOSX_DEPLOYMENT_TARGET", "IPHONEOS_DEPLOYMENT_TARGET"]:
    config.environment.pop(var, None)
config.environment["HOME"] = "/nonexistent-zrk-home"
# Longer names first: lit replaces in list order.
config.substitutions.append(("%zrk-build", config.zrk_build_dir))
config.substitutions.append(("%zrk-link", os.path.join(config.zrk_test_bin_dir, "zrk-link")))
config.substitutions.append(("%zrk-objhdr", os.path.join(config.zrk_test_bin_dir, "zrk-objhdr")))
config.substitutions.append(("%zrk-abi", os.path.join(config.zrk_test_bin_dir, "zrk-abi")))
config.substitutions.append(("%zrk-machorun", os.path.join(config.zrk_bin_dir, "zrk-machorun")))
config.substitutions.append(("%zrk", os.path.join(config.zrk_bin_dir, "zrk")))
config.substitutions.append(("%msg2inc", os.path.join(os.path.dirname(config.zrk_bin_dir), "tools", "msg2inc")))
# A Windows program run under Wine with a prefix of the test's own.
config.substitutions.append(("%winrun", "%s %s --prefix %%t.wine" % (
    sys.executable, os.path.join(config.zrk_src_dir, "tools", "winrun.py"))))
config.substitutions.append(("%python", sys.executable))
config.substitutions.append(("%cmake", config.cmake))

# Tools some tests need beyond the build's own; a test that REQUIRES a
# missing one is reported as unsupported instead of failing.
tool_features = [
    ("aarch64-binutils", ["aarch64-linux-gnu-as", "aarch64-linux-gnu-ld"]),
    ("qemu-aarch64", ["qemu-aarch64"]),
    ("clang", ["clang"]),
    ("gdb-multiarch", ["gdb-multiarch"]),
    ("llvm-dwarfdump", ["llvm-dwarfdump"]),
    ("dsymutil", ["dsymutil"]),
    ("llvm-coff", ["clang", "lld-link", "llvm-dlltool-14", "llvm-readobj-14", "llvm-objdump-14"]),
    ("llvm-rc", ["llvm-rc-14"]),
]
for feature, tools in tool_features:
    if all(shutil.which(tool, path=path) for tool in tools):
        config.available_features.add(feature)

# A compiler built with the sanitizers runs many times slower: the longest
# tests run in the plain build only.
if getattr(config, "zrk_sanitize", "OFF").upper() in ("ON", "1", "TRUE", "YES"):
    config.available_features.add("sanitized")

# Darwin and iOS images: the Mach-O linker, the readers of its output and
# the run-time library built for both.
darwin_rtl = os.path.join(os.path.dirname(config.zrk_bin_dir), "lib")
if (shutil.which("ld64.lld", path=path) or shutil.which("ld64.lld-14", path=path)) and \
        shutil.which("llvm-objdump", path=path) and shutil.which("llvm-nm", path=path) and \
        any(os.path.exists(os.path.join(root, "libSystem.tbd")) for root, _, _ in os.walk(darwin_rtl)):
    config.available_features.add("darwin-link")
    # Darwin and iOS programs run: the build's Mach-O runner under qemu.
    if os.path.exists(os.path.join(config.zrk_bin_dir, "zrk-machorun")) and shutil.which("qemu-aarch64", path=path):
        config.available_features.add("darwin-run")

# Static AArch64 C programs: clang with lld and the arm64 C library.
if shutil.which("clang", path=path) and shutil.which("ld.lld", path=path) and \
        os.path.exists("/usr/aarch64-linux-gnu/lib/libc.a"):
    config.available_features.add("aarch64-c-static")

# The AArch64 dynamic loader for qemu-aarch64 -L: programs linked against
# shared libraries run with it.
aarch64_sysroot = "/usr/aarch64-linux-gnu"
if os.path.exists(os.path.join(aarch64_sysroot, "lib", "ld-linux-aarch64.so.1")):
    config.available_features.add("aarch64-dynamic-loader")
    config.substitutions.append(("%aarch64-sysroot", aarch64_sysroot))

# Windows on Arm programs run here under Wine for arm64 in qemu-aarch64
# (tools/winrun.py; build.sh installs the Debian package wine64:arm64).
_bytecode = sys.dont_write_bytecode
sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.join(config.zrk_src_dir, "tools"))
import winrun  # noqa: E402
sys.path.pop(0)
sys.dont_write_bytecode = _bytecode
if winrun.available():
    config.available_features.add("wine")
    # The AArch64 DLLs of the Wine package (a few with real export tables).
    config.substitutions.append(("%wine-dlls", winrun.DLL_DIR))
else:
    config.zrk_wine_missing = winrun.missing()
