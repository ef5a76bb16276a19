"""The self-contained wheels and the sdist, in steps that tools/wheel,
tools/wheel-check and the Makefile run where each belongs:

    python3 tools/wheel.py headers HEADERS
        run by an interpreter: stages its headers and extension suffix in
        HEADERS/TAG (cp311, cp314, cp313t...), for builds without it
    python3 tools/wheel.py build HEADERS LIBYAML_COPYRIGHT DIST
        builds the extension modules for every staged interpreter with CMake
        in build/wheel/TAG, checks each module the build installs (no
        dynamic dependency but the C library and the GCC runtime, no C++
        runtime symbol versions, no export but the module's init function)
        and zips the package, with the license files, into DIST, tagged for
        the highest glibc symbol version the modules need
    python3 tools/wheel.py sdist DIST
        writes the source distribution of the files git tracks that the
        build needs into DIST
    python3 tools/wheel.py check SAMPLES...
        run by the interpreter a wheel is installed for: imports the
        package, loads the samples and prints something from each
"""

import base64
import csv
import gzip
import hashlib
import io
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import tomllib
import zipfile
from pathlib import Path

# The C library, and the GCC runtime that manylinux lets a wheel take from
# the system: what every glibc system has, in these versions or later.
ALLOWED_NEEDED = {"libc.so.6", "libm.so.6", "ld-linux-x86-64.so.2", "libgcc_s.so.1"}
# Symbol versions of the C++ runtime: linked statically, so none may be left.
FOREIGN_VERSION = re.compile(r"\b(GLIBCXX|CXXABI)_[0-9.]+")
GLIBC_VERSION = re.compile(r"\bGLIBC_2\.([0-9]+)\b")
# The GCC runtime's symbol versions that manylinux2014 (glibc 2.17) already
# allows: any libgcc_s of the last ten years has them.
GCC_VERSION = re.compile(r"\bGCC_([0-9.]+)\b")
GCC_NEWEST = (4, 8)
# The license files of every wheel and of the sdist, in the metadata and in
# the wheel's .dist-info/licenses.
LICENSE_FILES = ["LICENSE", "THIRD-PARTY-NOTICES"]
# Fixed timestamps: the same sources make the same wheel.
ZIP_DATE = (1980, 1, 1, 0, 0, 0)


def run(*args, **kwargs):
    return subprocess.run(args, check=True, text=True, **kwargs)


def stage_headers(out):
    """Copies this interpreter's headers to OUT/TAG/include, with Debian's
    multiarch pyconfig.h where Python.h finds it, and notes the suffix."""
    tag = f"cp{sys.version_info.major}{sys.version_info.minor}{sys.abiflags}"
    dest = Path(out) / tag
    shutil.rmtree(dest, ignore_errors=True)
    include = Path(sysconfig.get_paths()["include"])
    shutil.copytree(include, dest / "include" / include.name)
    # Debian's /usr/include/python3.14/pyconfig.h includes
    # <x86_64-linux-gnu/python3.14/pyconfig.h>.
    multiarch = Path(sysconfig.get_config_var("MULTIARCH") or "none") / include.name
    if (include.parent / multiarch).is_dir():
        shutil.copytree(include.parent / multiarch, dest / "include" / "multiarch" / multiarch)
    (dest / "suffix").write_text(sysconfig.get_config_var("EXT_SUFFIX") + "\n")
    print(f"{sys.executable}: {tag}, {include}")


def build(tag, headers, jobs):
    """Configures, builds and installs one interpreter's package into a
    staging folder; returns the folder."""
    build_dir = Path("build/wheel") / tag
    stage = build_dir / "stage"
    includes = sorted(str(p.resolve()) for p in (headers / "include").iterdir())
    suffix = (headers / "suffix").read_text().strip()
    run("cmake", "-S", ".", "-B", str(build_dir), "-G", "Ninja",
        "-DCMAKE_BUILD_TYPE=Release", "-DOMBRIX_WERROR=ON", "-DOMBRIX_STATIC=ON",
        "-DOMBRIX_PYTHON_INCLUDE_DIRS=" + ";".join(includes),
        "-DOMBRIX_PYTHON_SUFFIX=" + suffix,
        stdout=subprocess.DEVNULL)
    run("cmake", "--build", str(build_dir), "-j", str(jobs))
    shutil.rmtree(stage, ignore_errors=True)
    run("cmake", "--install", str(build_dir), "--prefix", str(stage),
        stdout=subprocess.DEVNULL)
    return stage


def needed(library):
    dynamic = run("objdump", "-p", str(library), capture_output=True).stdout
    return re.findall(r"^\s*NEEDED\s+(\S+)", dynamic, re.M)


def dynamic_symbols(library):
    """objdump's lines of the library's dynamic symbols."""
    lines = run("objdump", "-T", str(library), capture_output=True).stdout.splitlines()
    return [line for line in lines if re.match(r"[0-9a-f]{16} ", line)]


def check_exports(library, symbols):
    """A module exports its init function only: PyInit_ and the module's
    name, which its file name begins with."""
    exported = sorted(line.split()[-1] for line in symbols if "*UND*" not in line)
    init = f"PyInit_{library.name.split('.')[0]}"
    if exported != [init]:
        sys.exit(f"{library}: exports {', '.join(exported) or 'nothing'}, not {init} alone")


def check_gcc_versions(library, symbols):
    """The newest GCC_ symbol version the library needs of libgcc_s, which
    must be one that every manylinux system has."""
    versions = {tuple(int(part) for part in m.group(1).split("."))
                for m in GCC_VERSION.finditer("\n".join(symbols))}
    newer = sorted(v for v in versions if v > GCC_NEWEST)
    if newer:
        sys.exit(f"{library}: needs libgcc_s's " + ", ".join("GCC_" + ".".join(map(str, v)) for v in newer))
    return max(versions, default=None)


def glibc_floor(library, symbols):
    """The highest GLIBC_2.x version of the symbols the library imports, and
    those symbols; fails on any C++ runtime version."""
    symbols = "\n".join(symbols)
    foreign = sorted(set(m.group(0) for m in FOREIGN_VERSION.finditer(symbols)))
    if foreign:
        sys.exit(f"{library}: references {', '.join(foreign)}")
    floor, setters = 0, []
    for line in symbols.splitlines():
        match = GLIBC_VERSION.search(line)
        if not match:
            continue
        minor, name = int(match.group(1)), line.split()[-1]
        if minor > floor:
            floor, setters = minor, []
        if minor == floor:
            setters.append(name)
    if not floor:
        sys.exit(f"{library}: no glibc symbol versions found")
    return floor, sorted(setters)


# The fields of pyproject.toml's [project] that the wheel's metadata carries;
# any other would be lost, so the build stops on it.
PROJECT_FIELDS = {"name", "version", "description", "readme", "requires-python", "license",
                  "license-files", "scripts"}


def metadata(project, readme):
    """The core metadata (PKG-INFO, METADATA), 2.4 for the license
    expression and the license files."""
    unknown = sorted(set(project) - PROJECT_FIELDS)
    if unknown:
        sys.exit(f"pyproject.toml: tools/wheel.py does not write {', '.join(unknown)} yet")
    if project.get("license-files") != LICENSE_FILES:
        sys.exit(f"pyproject.toml: license-files must be {LICENSE_FILES}, as tools/wheel.py packs them")
    fields = [
        ("Metadata-Version", "2.4"),
        ("Name", project["name"]),
        ("Version", project["version"]),
        ("Summary", project["description"]),
        ("License-Expression", project["license"]),
        *(("License-File", name) for name in LICENSE_FILES),
        ("Requires-Python", project["requires-python"]),
        ("Description-Content-Type", "text/markdown"),
    ]
    head = "".join(f"{key}: {value}\n" for key, value in fields)
    return f"{head}\n{readme}"


def words(text):
    return " ".join(text.replace("\u201c", '"').replace("\u201d", '"').split())


def check_notices(libyaml_copyright):
    """The third-party notice holds the license text of the libyaml that
    the build links: the Expat text of libyaml's Debian copyright file,
    word for word."""
    notices = words(Path("THIRD-PARTY-NOTICES").read_text())
    copyright_file = Path(libyaml_copyright).read_text()
    expat = copyright_file.split("License: Expat\n", 1)[1].split("\n\n", 1)[0]
    expat = "\n".join("" if line.strip() == "." else line for line in expat.splitlines())
    if words(expat) not in notices:
        sys.exit("THIRD-PARTY-NOTICES: lacks the license text of the libyaml the build links")


def entry_points(project):
    scripts = project.get("scripts", {})
    lines = ["[console_scripts]"] + [f"{name} = {target}" for name, target in scripts.items()]
    return "\n".join(lines) + "\n"


def record_line(path, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return [path, f"sha256={digest}", str(len(data))]


def assemble(stage, tag, platform, project, readme, dist):
    name, version = project["name"], project["version"]
    dist.mkdir(exist_ok=True)
    # The interpreter and the ABI: cp313 and cp313t for the free-threaded.
    tags = f"{re.match(r'cp[0-9]+', tag).group(0)}-{tag}"
    for old in dist.glob(f"{name}-*-{tags}-*.whl"):
        old.unlink()
    wheel = dist / f"{name}-{version}-{tags}-{platform}.whl"
    info = f"{name}-{version}.dist-info"
    files = {str(p.relative_to(stage)): p.read_bytes()
             for p in sorted(stage.rglob("*")) if p.is_file()}
    for license_file in LICENSE_FILES:
        files[f"{info}/licenses/{license_file}"] = Path(license_file).read_bytes()
    files[f"{info}/METADATA"] = metadata(project, readme).encode()
    files[f"{info}/WHEEL"] = (
        "Wheel-Version: 1.0\n"
        "Generator: ombrix tools/wheel\n"
        "Root-Is-Purelib: false\n"
        f"Tag: {tags}-{platform}\n").encode()
    files[f"{info}/entry_points.txt"] = entry_points(project).encode()
    record = io.StringIO()
    writer = csv.writer(record, lineterminator="\n")
    for path, data in files.items():
        writer.writerow(record_line(path, data))
    writer.writerow([f"{info}/RECORD", "", ""])
    files[f"{info}/RECORD"] = record.getvalue().encode()

    partial = wheel.with_suffix(".partial")
    with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED) as archive:
        for path, data in files.items():
            entry = zipfile.ZipInfo(path, ZIP_DATE)
            entry.compress_type = zipfile.ZIP_DEFLATED
            executable = path.endswith(".so")
            entry.external_attr = (0o100755 if executable else 0o100644) << 16
            archive.writestr(entry, data)
    partial.replace(wheel)
    return wheel


def check_extension(extension):
    """Checks one installed extension module; returns what it needs: its
    libraries, its glibc floor with the symbols that set it, and the newest
    GCC runtime version."""
    deps = needed(extension)
    foreign = [dep for dep in deps if dep not in ALLOWED_NEEDED]
    if foreign:
        sys.exit(f"{extension.name}: depends on {', '.join(foreign)}")
    symbols = dynamic_symbols(extension)
    check_exports(extension, symbols)
    gcc = check_gcc_versions(extension, symbols)
    floor, setters = glibc_floor(extension, symbols)
    return deps, floor, setters, gcc


def build_all(headers, libyaml_copyright, dist):
    project = tomllib.loads(Path("pyproject.toml").read_text())["project"]
    readme = Path(project["readme"]).read_text()
    check_notices(libyaml_copyright)
    jobs = os.cpu_count() or 1
    for interpreter in sorted(headers.iterdir()):
        tag = interpreter.name
        stage = build(tag, interpreter, jobs)
        # Every extension module the build installs, whatever its name.
        extensions = sorted(stage.rglob("*.so"))
        if not extensions:
            sys.exit(f"{stage}: the build installed no extension module")
        found = {extension: check_extension(extension) for extension in extensions}
        floor = max(floor for _, floor, _, _ in found.values())
        wheel = assemble(stage, tag, f"manylinux_2_{floor}_x86_64", project, readme, dist)
        print(f"{wheel.name}")
        print(f"  size         {wheel.stat().st_size} bytes")
        for extension, (deps, module_floor, setters, gcc) in found.items():
            print(f"  {extension.relative_to(stage)}")
            print(f"    NEEDED       {' '.join(deps)}")
            print(f"    glibc floor  2.{module_floor}, set by {', '.join(setters)}")
            if gcc:
                print(f"    libgcc_s     GCC_{'.'.join(map(str, gcc))} at most")


# What the sdist holds of the files git tracks: what the build reads.
SDIST_PATHS = ["CMakeLists.txt", "pyproject.toml", "README.md", *LICENSE_FILES, "src", "python"]
# Fixed times and owners: the same sources make the same sdist.
SDIST_MTIME = 315532800  # 1980-01-01


def sdist(dist):
    project = tomllib.loads(Path("pyproject.toml").read_text())["project"]
    readme = Path(project["readme"]).read_text()
    name, version = project["name"], project["version"]
    listed = run("git", "ls-files", "-z", "--", *SDIST_PATHS, capture_output=True).stdout
    paths = sorted(path for path in listed.split("\0") if path and Path(path).is_file())
    missing = [path for path in SDIST_PATHS if not any(p == path or p.startswith(path + "/") for p in paths)]
    if missing:
        sys.exit(f"git tracks no {', '.join(missing)}: the sdist would lack them")
    base = f"{name}-{version}"
    dist.mkdir(exist_ok=True)
    out = dist / f"{base}.tar.gz"
    partial = out.with_suffix(".partial")

    def add(archive, path, data, mode):
        entry = tarfile.TarInfo(f"{base}/{path}")
        entry.size, entry.mtime, entry.mode = len(data), SDIST_MTIME, mode
        archive.addfile(entry, io.BytesIO(data))

    with open(partial, "wb") as raw, gzip.GzipFile(fileobj=raw, mode="wb", mtime=0) as packed, \
            tarfile.open(fileobj=packed, mode="w", format=tarfile.PAX_FORMAT) as archive:
        add(archive, "PKG-INFO", metadata(project, readme).encode(), 0o644)
        for path in paths:
            executable = os.access(path, os.X_OK)
            add(archive, path, Path(path).read_bytes(), 0o755 if executable else 0o644)
    partial.replace(out)
    print(f"{out} ({out.stat().st_size} bytes, {len(paths) + 1} files)")


def check_samples(samples):
    import json
    import ombrix
    from ombrix import ort

    if not Path(ombrix.__file__).is_relative_to(sys.prefix):
        sys.exit(f"{ombrix.__file__}: not the installed package")
    print(f"{ombrix.__file__} on {sys.version.split()[0]}{sys.abiflags}")
    if hasattr(sys, "_is_gil_enabled"):
        print(f"  GIL enabled: {sys._is_gil_enabled()}")
    kinds = [
        ("license-classifications", ort.LicenseClassifications,
         lambda doc: f"{len(doc.categories)} categories, first {doc.categories[0].name}"),
        (".ort.yml", ort.RepositoryConfiguration,
         lambda doc: f"keys {doc.keys()}"),
        ("result", ort.OrtResult,
         lambda doc: f"ORT {doc.analyzer.environment.ort_version}, "
                     f"{len(doc.analyzer.result.packages)} packages"),
    ]
    for sample in samples:
        found = [(c, f) for key, c, f in kinds if key in sample]
        if not found:
            sys.exit(f"{sample}: not a known document kind")
        document_class, show = found[0]
        document = document_class.from_yaml_file(sample)
        json.loads(document.to_json())
        print(f"  {sample}: {type(document).__name__}: {show(document)}")


def main():
    command, *args = sys.argv[1:]
    if command == "headers":
        stage_headers(*args)
    elif command == "build":
        build_all(*(Path(arg) for arg in args))
    elif command == "sdist":
        sdist(*(Path(arg) for arg in args))
    elif command == "check":
        check_samples(args)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
