# json_dumps, from the pyperformance suite: its four documents (an empty
# dictionary 2,000 times, a flat one 1,000 times, a nested one 1,000 times and
# a list of 1,000 nested ones once) encoded LOOPS times by the standard
# library's own pure-Python encoder (`_make_iterencode`, the path taken
# without the C accelerator): generators yielding the pieces, joined once.
# Encoded as `dumps(obj, ensure_ascii=False, check_circular=False)`; each
# runtime escapes a text with its own library.
import re

ESCAPE = re.compile(r'[\x00-\x1f\\"\b\f\n\r\t]')
ESCAPE_DCT = {'\\': '\\\\', '"': '\\"', '\b': '\\b', '\f': '\\f', '\n': '\\n', '\r': '\\r', '\t': '\\t'}
for i in range(0x20):
    ESCAPE_DCT.setdefault(chr(i), '\\u{0:04x}'.format(i))


def py_encode_basestring(s):
    def replace(match):
        return ESCAPE_DCT[match.group(0)]
    return '"' + ESCAPE.sub(replace, s) + '"'


def _make_iterencode(_encoder, _item_separator, _key_separator, _intstr=int.__repr__):
    def _iterencode_list(lst):
        if not lst:
            yield '[]'
            return
        buf = '['
        first = True
        for value in lst:
            if first:
                first = False
            else:
                buf = _item_separator
            if isinstance(value, str):
                yield buf + _encoder(value)
            elif value is None:
                yield buf + 'null'
            elif value is True:
                yield buf + 'true'
            elif value is False:
                yield buf + 'false'
            elif isinstance(value, int):
                yield buf + _intstr(value)
            else:
                yield buf
                if isinstance(value, (list, tuple)):
                    chunks = _iterencode_list(value)
                else:
                    chunks = _iterencode_dict(value)
                yield from chunks
        yield ']'

    def _iterencode_dict(dct):
        if not dct:
            yield '{}'
            return
        yield '{'
        first = True
        for key, value in dct.items():
            if first:
                first = False
            else:
                yield _item_separator
            yield _encoder(key)
            yield _key_separator
            if isinstance(value, str):
                yield _encoder(value)
            elif value is None:
                yield 'null'
            elif value is True:
                yield 'true'
            elif value is False:
                yield 'false'
            elif isinstance(value, int):
                yield _intstr(value)
            else:
                if isinstance(value, (list, tuple)):
                    chunks = _iterencode_list(value)
                else:
                    chunks = _iterencode_dict(value)
                yield from chunks
        yield '}'

    def _iterencode(o):
        if isinstance(o, str):
            yield _encoder(o)
        elif isinstance(o, (list, tuple)):
            yield from _iterencode_list(o)
        elif isinstance(o, dict):
            yield from _iterencode_dict(o)
        else:
            yield _intstr(o)

    return _iterencode


_iterencode = _make_iterencode(py_encode_basestring, ', ', ': ')


def dumps(o):
    return ''.join(list(_iterencode(o)))


EMPTY = ({}, 2000)
SIMPLE_DATA = {'key1': 0, 'key2': True, 'key3': 'value', 'key4': 'foo', 'key5': 'string'}
SIMPLE = (SIMPLE_DATA, 1000)
NESTED_DATA = {'key1': 0, 'key2': SIMPLE[0], 'key3': 'value', 'key4': SIMPLE[0], 'key5': SIMPLE[0],
               'key': '\u0105\u0107\u017c'}
NESTED = (NESTED_DATA, 1000)
HUGE = ([NESTED[0]] * 1000, 1)
CASES = [EMPTY, SIMPLE, NESTED, HUGE]

LOOPS = 12
total = 0
for _ in range(LOOPS):
    for obj, count in CASES:
        for _ in range(count):
            total += len(dumps(obj).encode('utf-8'))
print("json_dumps", total, dumps(SIMPLE_DATA), dumps(['a"b\\c\nd', None, False, -7, []]))
