"""What the package adds to the classes of ``ombrix.ort``, the extension's
submodule, without changing them.

- Record classes by name: ``ombrix.ort.Package`` (every record class and
  enumeration alias of the type stub) resolves before any document made a
  package, through the module's ``__getattr__`` (installed by the package):
  a record class is the one per-type class the extension keeps for the type,
  made on first use through the path its conversion takes, so identity and
  ``isinstance`` hold, across threads too. An enumeration alias is the
  ``typing.Literal`` of its values.
- Pickling and copying, registered with ``copyreg``: a document as its JSON
  text, read back by the document class (the fast JSON front end reads it);
  an ``Object`` as its type name and fields, back to an instance of the same
  per-type class. The extension hands every per-type class it makes to
  :func:`adopt` before any instance of it exists.
- ``Object`` is registered as a :class:`collections.abc.Mapping` (from field
  name to value, which is what it already is), so that table libraries take
  a list of records as rows with named columns.
"""

import collections.abc
import copyreg
import importlib
import re

from ._ombrix import ort

# The extension's private entry; in sys.modules only.
_records = importlib.import_module("ombrix._ombrix._records")

_DOCUMENT_CLASSES = (ort.LicenseClassifications, ort.RepositoryConfiguration, ort.OrtResult)

# Filled on first use: ({stub class name: record type name}, {alias: values}).
_stub_names = None


def _names():
    """The record class names and the enumeration aliases of the stub."""
    global _stub_names
    if _stub_names is None:
        # Racing first users each make an equal pair; any of them may stay.
        _stub_names = (_records.record_classes(), _records.enumerations())
    return _stub_names


def record_class(name):
    """The class of the records of a stub class name (``"Package"``), made
    on first use; ``None`` when the stub names no such record class."""
    type_name = _names()[0].get(name)
    return None if type_name is None else _records.class_for(type_name)


def module_getattr(name):
    """``ombrix.ort.__getattr__``: the record classes and enumeration
    aliases of the stub that the module does not hold yet.

    A record class, once made, is an attribute of the module, as the
    extension publishes it; an alias is kept there on first use.
    """
    cls = record_class(name)
    if cls is not None:
        return cls
    values = _names()[1].get(name)
    if values is None:
        raise AttributeError(f"module 'ombrix.ort' has no attribute {name!r}")
    from typing import Literal

    # setdefault: racing first users all get the one alias stored.
    return ort.__dict__.setdefault(name, Literal[values])


def module_dir():
    """``ombrix.ort.__dir__``: what the module holds, and every record
    class and enumeration alias it can name."""
    record_classes, enumerations = _names()
    return sorted({*ort.__dict__, *record_classes, *enumerations})


# Characters that JSON text carries raw but YAML refuses (DEL, the C1
# controls, U+FFFE, U+FFFF) or folds (U+0085, a line break to YAML): written
# as escapes, which both read back exactly. They stand only inside strings.
_UNSAFE_FOR_YAML = re.compile("[\x7f-\x9f\ufffe\uffff]")


def _escape(match):
    return f"\\u{ord(match.group()):04x}"


def document_text(document):
    """The text a document pickles as: its JSON, with what YAML would not
    read back as written escaped."""
    text = document.to_json()
    if not text.isascii():
        text = _UNSAFE_FOR_YAML.sub(_escape, text)
    return text


def load_document(cls, text):
    """Unpickles a document: ``cls`` loaded from its JSON text."""
    return cls.from_yaml_str(text)


def _reduce_document(document):
    return load_document, (type(document), document_text(document))


def make_object(type_name, fields):
    """Unpickles an ``Object`` of a per-type class: an instance of the class
    of that type name, with the fields (a dict, in order)."""
    return _records.class_for(type_name)(type_name, fields)


def _fields(obj):
    return dict(zip(obj.keys(), obj.values()))


def _reduce_object(obj):
    return make_object, (obj.__type__, _fields(obj))


def _reduce_plain_object(obj):
    return ort.Object, (obj.__type__, _fields(obj))


def adopt(cls):
    """Registers how the instances of a per-type class pickle and copy;
    called by the extension for each class it makes, before it is used."""
    copyreg.pickle(cls, _reduce_object)


for _document_class in _DOCUMENT_CLASSES:
    copyreg.pickle(_document_class, _reduce_document)
copyreg.pickle(ort.Object, _reduce_plain_object)
collections.abc.Mapping.register(ort.Object)
