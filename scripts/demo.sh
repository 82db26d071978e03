#!/usr/bin/env bash
# The main job in one command: build the zamwp tool and carry the sample
# document through it the way a translator's files travel: forward to
# tagged text, back to a WordPerfect document, and a check that nothing
# was lost on the way.
set -euo pipefail
cd "$(dirname "$0")/.."

step() { printf '\n== %s\n' "$*"; }
note() { printf '   %s\n' "$*"; }

step "Installing what the build needs (only what is missing)"
bash scripts/setup.sh

step "Building the tool (release preset, in build/release)"
cmake --preset release >/dev/null
cmake --build --preset release --target zamwp_cli
zamwp="$PWD/build/release/tools/zamwp/zamwp"

work="$PWD/build/demo"
rm -rf "$work"
mkdir -p "$work"
cp samples/sample.wp "$work/"
cd "$work"

step "1. Forward: zamwp to-text sample.wp"
note "sample.wp is a small WordPerfect 5.1 document (made by tools/make-sample)"
note "with a header, a footnote, a text box, bold and italic text, margins"
note "and extended characters. zamwp turns it into tagged text:"
"$zamwp" to-text sample.wp

step "2. The tagged text, as the translator sees it"
note "Plain text stays as it is; every formatting code is a tag in brackets."
note "Text in the header ([HEADER A:1]...[header a]), the footnote and the box"
note "stands in place, so it is translated like the rest. Hex payloads and the"
note "[WPDOCHEAD]/[WPSDOCHEAD] lines must not be edited (see docs/tagged-text.md)."
note "The text is in code page 437; it is shown here converted for this terminal."
echo
if iconv -f CP437 -t UTF-8 'sample.$$$' >/dev/null 2>&1; then
  iconv -f CP437 -t UTF-8 'sample.$$$'
else
  cat 'sample.$$$'
fi

step "3. Backward: zamwp to-doc 'sample.\$\$\$' -o sample-back.wp"
note "The tagged text becomes a WordPerfect document again; -o keeps the text."
"$zamwp" to-doc 'sample.$$$' -o sample-back.wp

step "4. The round trip"
if cmp -s sample.wp sample-back.wp; then
  note "sample-back.wp is byte for byte the same as sample.wp."
else
  note "sample-back.wp differs from sample.wp; zamwp roundtrip says where:"
fi
note "zamwp roundtrip does the same check on any document in one step:"
"$zamwp" roundtrip sample.wp

step "5. A translation"
note "Replace words in a copy of the tagged text, as a translator would,"
note "and convert it back: every length in the document is fitted to the new text."
sed -e 's/A sample document/Ein Beispieldokument/' -e 's/A note in /Eine Fussnote, /' \
    -e 's/Text in a /Text in einer /' 'sample.$$$' > translated.txt
"$zamwp" to-doc translated.txt -o translated.wp
if command -v wpd2text >/dev/null 2>&1; then
  note "libwpd's wpd2text reads the translated document:"
  wpd2text translated.wp | sed 's/^/     | /'
fi

step "Done"
note "The files are in build/demo. For more: $zamwp --help"
