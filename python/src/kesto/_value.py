"""Immutable values with named fields: what dataclass(frozen=True) gave Card, without the
import of dataclasses (and of inspect and re with it), which took a third of a one-read
program's time."""
from __future__ import annotations


class Value:
    """A subclass lists ``_fields`` as (name, default) pairs, in order, and the same names in
    ``__slots__``; ``_hidden`` names the fields repr leaves out. Made by position or keyword,
    compared and hashed by its fields, read-only."""

    REQUIRED = object()  # a field's default when it has none
    _fields: tuple = ()
    _hidden: tuple = ()
    __slots__ = ()

    def __init__(self, *args, **kwargs):
        if len(args) > len(self._fields):
            raise TypeError("%s takes at most %d positional arguments" % (type(self).__name__, len(self._fields)))
        for (name, default), value in zip(self._fields, args):
            if name in kwargs:
                raise TypeError("%s got two values for %r" % (type(self).__name__, name))
            kwargs[name] = value
        for name, default in self._fields:
            value = kwargs.pop(name, default)
            if value is Value.REQUIRED:
                raise TypeError("%s needs %r" % (type(self).__name__, name))
            object.__setattr__(self, name, value)
        if kwargs:
            raise TypeError("%s has no field %r" % (type(self).__name__, next(iter(kwargs))))

    def _values(self) -> tuple:
        return tuple(getattr(self, name) for name, _ in self._fields)

    def __setattr__(self, name, value):
        raise AttributeError("%s is immutable: cannot set %r" % (type(self).__name__, name))

    def __delattr__(self, name):
        raise AttributeError("%s is immutable: cannot delete %r" % (type(self).__name__, name))

    def __eq__(self, other):
        if type(other) is not type(self):
            return NotImplemented
        return self._values() == other._values()

    def __hash__(self):
        return hash((type(self).__name__,) + self._values())

    def __repr__(self):
        shown = ", ".join("%s=%r" % (name, getattr(self, name)) for name, _ in self._fields if name not in self._hidden)
        return "%s(%s)" % (type(self).__name__, shown)

    def asdict(self) -> dict:
        """The fields by name, as dataclasses.asdict gave them."""
        return {name: getattr(self, name) for name, _ in self._fields}
