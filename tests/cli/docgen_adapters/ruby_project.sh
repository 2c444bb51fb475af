#!/usr/bin/env bash
# The Ruby adapter over a small gem: modules, classes and methods under the
# namespace stack that every bare "end" pops (inner "end" lines lose the
# nesting), "end" forms that do not pop, "class << self", operator and
# suffixed method names, "#" runs (shebang, "##", a blank line between runs,
# a trailing comment) and "=begin" blocks (closed, "=begin notes", never
# closed). Rerun from a CRLF copy.
set -uo pipefail
zorv=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
source "$(dirname "${BASH_SOURCE[0]}")/lib/check_rows.sh"
mkdir -p shop/lib
cat >shop/lib/shop.rb <<'RUBY'
#!/usr/bin/env ruby
module Shop
  # Adds an item.
  #
  # Returns the cart.
  class Cart < Base
    ## Heading
    def add(item, qty = 1)
    end
    def total
      items.sum # the total
    end
    def valid?
    end
  end
end
RUBY
cat >shop/lib/api.rb <<'RUBY'
module Api::V2
  class Foo; end
  # Saves.
  x = 1 # note
  def save!
  end.freeze
  def name=(value)
  end)
  def ==(other)
  end # Foo
  def call(a, b = fetch(1))
  private
  def initialize(opts = {})
  def <=>(other)
  def [](i)
  def größe
  class << self
    def self.build(attrs)
	end
  def after_self
  end
  def outside
end
class Café
RUBY
cat >shop/lib/notes.rb <<'RUBY'
# First.

# Second.
def second
end
=begin
Text one.

Text two.
=end
def documented
end
=begin notes
def after_notes
=end
=begin
def unclosed
=end here
Never closed.
RUBY
cat >want <<'ROWS'
lib/api.rb 1 Api::V2 Module Public 'module Api::V2' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
lib/api.rb 2 Foo Class Public 'class Foo; end' parent='Api::V2' docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
lib/api.rb 5 Foo#save! Method Public 'def()' parent='Foo' docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
lib/api.rb 7 Foo#name= Method Public 'def(value)' parent='Foo' docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
lib/api.rb 11 Foo#call Method Public 'def(a, b = fetch(1)' parent='Foo' docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
lib/api.rb 13 Foo#initialize Method Public 'def(opts = {})' parent='Foo' docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
lib/api.rb 16 Foo#gr Method Public 'def()' parent='Foo' docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
lib/api.rb 18 Foo#self Method Public 'def()' parent='Foo' docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
lib/api.rb 20 Api::V2#after_self Method Public 'def()' parent='Api::V2' docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
lib/api.rb 22 outside Function Public 'def()' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
lib/api.rb 24 Caf Class Public 'class Café' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
lib/notes.rb 4 second Function Public 'def()' parent=None docs=['Second.'] gaps=MissingExamples
lib/notes.rb 11 documented Function Public 'def()' parent=None docs=['Text one.', 'Text two.'] gaps=MissingExamples
lib/notes.rb 14 after_notes Function Public 'def()' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
lib/notes.rb 17 unclosed Function Public 'def()' parent=None docs=['def unclosed', '=end here', 'Never closed.'] gaps=MissingExamples
lib/shop.rb 2 Shop Module Public 'module Shop' parent=None docs=['!/usr/bin/env ruby'] gaps=MissingExamples
lib/shop.rb 6 Cart Class Public 'class Cart < Base' parent='Shop' docs=['Adds an item.', '', 'Returns the cart.'] gaps=MissingExamples
lib/shop.rb 8 Cart#add Method Public 'def(item, qty = 1)' parent='Cart' docs=['Heading'] gaps=MissingExamples
lib/shop.rb 10 Shop#total Method Public 'def()' parent='Shop' docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
lib/shop.rb 13 valid? Function Public 'def()' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
ROWS
check_rows shop want
if ((failures > 0)); then exit 1; fi
