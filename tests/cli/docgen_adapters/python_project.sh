#!/usr/bin/env bash
# The Python adapter over a small package: classes, functions and methods
# under the indentation stack (a blank line, a column-0 comment or decorator
# pops it; a line of spaces does not), nested classes and functions, lines
# no pattern covers, "#" runs and docstrings (one-line, multi-line, six
# quotes, prefixed or after code, anywhere in a body, inside a docstring,
# never closed), and the call sites of a class. Rerun from a CRLF copy.
set -uo pipefail
zorv=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
source "$(dirname "${BASH_SOURCE[0]}")/lib/check_rows.sh"
mkdir -p shop/shop
cat >shop/shop/cart.py <<'PY'
"""Shopping carts."""

class Cart:
    """Holds items."""
    def add(self, item):
        self.items.append(item)

    def total(self):
        return 0

def new_cart():
    return Cart()
PY
cat >shop/shop/models.py <<'PY'
#!/usr/bin/env python3
# -*- coding: utf-8 -*-

class User:
    def save(self):
        pass
    
    # Checks.
    #
    ## Title
    def _check(self):
        def inner(x):
            return x
# column-0 comment
    def after_comment(self):
        pass

class Decorated:
@decorator
    def m(self):
        pass

class Outer:
    class Inner:
        def method(self):
            pass
PY
cat >shop/shop/tools.py <<'PY'
def f(a=(1, 2)):
    """Summary."""
    return a
async def fetch():
    pass
def split(a,
        b):
    pass
class _Hidden:
    '''
    Says "hi"
    '''
    def __init__(self):
        """
        def fake():
        """
        pass
""""""
def after_empty():
    pass
r"""raw"""
def after_raw():
    pass
x = """text"""
def after_text():
    pass
def outer():
    x = 1
    """Inner docs."""
    def inner_fn():
        pass
class Café:
def café():
"""Opens here
def never():
never closed
PY
cat >want <<'ROWS'
shop/cart.py 3 Cart Class Public 'class Cart:' parent=None docs=['Shopping carts.'] gaps=MissingExamples
shop/cart.py 5 Cart.add Method Public 'def add(self, item)' parent='Cart' docs=['Holds items.'] gaps=MissingExamples
shop/cart.py 8 total Function Public 'def total(self)' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
shop/cart.py 11 new_cart Function Public 'def new_cart()' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
shop/models.py 4 User Class Public 'class User:' parent=None docs=['!/usr/bin/env python3', '-*- coding: utf-8 -*-'] gaps=MissingExamples
shop/models.py 5 User.save Method Public 'def save(self)' parent='User' docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
shop/models.py 11 User._check Method Private 'def _check(self)' parent='User' docs=['Checks.', '', 'Title'] gaps=MissingExamples
shop/models.py 12 User.inner Method Public 'def inner(x)' parent='User' docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
shop/models.py 15 after_comment Function Public 'def after_comment(self)' parent=None docs=['column-0 comment'] gaps=MissingExamples
shop/models.py 18 Decorated Class Public 'class Decorated:' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
shop/models.py 20 m Function Public 'def m(self)' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
shop/models.py 23 Outer Class Public 'class Outer:' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
shop/models.py 24 Inner Class Public 'class Inner:' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
shop/models.py 25 Inner.method Method Public 'def method(self)' parent='Inner' docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
shop/tools.py 1 f Function Public 'def f(a=(1, 2)' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
shop/tools.py 9 _Hidden Class Private 'class _Hidden:' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
shop/tools.py 13 _Hidden.__init__ Method Private 'def __init__(self)' parent='_Hidden' docs=['Says "hi'] gaps=MissingExamples
shop/tools.py 15 _Hidden.fake Method Public 'def fake()' parent='_Hidden' docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
shop/tools.py 19 after_empty Function Public 'def after_empty()' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
shop/tools.py 22 after_raw Function Public 'def after_raw()' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
shop/tools.py 25 after_text Function Public 'def after_text()' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
shop/tools.py 27 outer Function Public 'def outer()' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
shop/tools.py 30 inner_fn Function Public 'def inner_fn()' parent=None docs=['Inner docs.'] gaps=MissingExamples
shop/tools.py 32 Caf Class Public 'class Café:' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
shop/tools.py 35 never Function Public 'def never()' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
ROWS
check_rows shop want
# The documentation task of Cart lists the line that calls it, CRLF or not.
for run in lf crlf; do
  sites=$(python3 -c 'import json, sys
print(json.dumps([t["known_call_sites"] for t in json.load(open(sys.argv[1])) if t["symbol_name"] == "Cart"]))' \
    "$run.out/docgen-gaps.json")
  [[ $sites == '[["shop/cart.py:12: return Cart()"]]' ]] || fail "$run: call sites of Cart: $sites"
done
if ((failures > 0)); then exit 1; fi
