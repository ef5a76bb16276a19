#!/usr/bin/env python3
"""Writes the seed inputs of each fuzz target into SEEDS/<target>/: the
bundled samples and the documents of the real corpus (where $OMBRIX_CORPUS
is) of at most MAX_BYTES, their JSON forms as the library writes them, and
the Package URLs that documents of any size hold. Seeds are only read by
the fuzzers; what they find goes to a corpus folder of its own.

    python3 fuzz/seed.py SEEDS MAX_BYTES
"""

import hashlib
import os
import pathlib
import random
import re
import shutil
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
KINDS = {  # target: (sample, corpus folder, document class)
    "fuzz_load_ort_result": ("ort-result.yml", "results", "OrtResult"),
    "fuzz_load_repository_configuration": ("repository-configuration.ort.yml", "repo-configs",
                                           "RepositoryConfiguration"),
    "fuzz_load_license_classifications": ("license-classifications.yml", "classifications",
                                          "LicenseClassifications"),
}
PURL = re.compile(r"pkg:[^\s\"',\]}]+")
MAX_PURLS = 300


def documents(sample, folder):
    texts = [(ROOT / "samples" / sample).read_text(encoding="utf-8")]
    corpus = os.environ.get("OMBRIX_CORPUS")
    if corpus and (pathlib.Path(corpus) / folder).is_dir():
        for path in sorted((pathlib.Path(corpus) / folder).iterdir()):
            try:
                texts.append(path.read_text(encoding="utf-8"))
            except UnicodeDecodeError:
                pass
    return texts


def json_form(class_name, text):
    """The library's JSON of a document that loads, else None."""
    try:
        import ombrix.ort
    except ImportError:
        return None
    try:
        return getattr(ombrix.ort, class_name).from_yaml_str(text).to_json()
    except ValueError:
        return None


def write(folder, texts):
    folder.mkdir(parents=True)
    for text in texts:
        data = text.encode("utf-8")
        (folder / hashlib.sha1(data).hexdigest()).write_bytes(data)


def main():
    seeds, limit = pathlib.Path(sys.argv[1]), int(sys.argv[2])
    shutil.rmtree(seeds, ignore_errors=True)
    everything, forms, purls = [], [], set()
    for target, (sample, folder, class_name) in KINDS.items():
        texts = documents(sample, folder)
        for text in texts:
            purls.update(PURL.findall(text))
        # Not those longer than the fuzzers take: they would be cut short.
        texts = [text for text in texts if len(text.encode()) <= limit]
        write(seeds / target, texts)
        everything += texts
        forms += [form for form in (json_form(class_name, text) for text in texts)
                  if form is not None and len(form.encode()) <= limit]
    write(seeds / "fuzz_front_ends", everything + forms)
    purls = sorted(purls)
    if len(purls) > MAX_PURLS:  # a fixed choice across all of them
        purls = random.Random(0).sample(purls, MAX_PURLS)
    write(seeds / "fuzz_package_url", purls)
    print(f"seeds: {len(everything)} documents, {len(forms)} JSON forms, "
          f"{len(purls)} package URLs")
    return 0


if __name__ == "__main__":
    sys.exit(main())
