#!/bin/sh
# Installs the build into a fresh prefix, or unpacks its Debian package, and
# runs both commands from there on the shipped sample. The package must also
# pass lintian (where it is installed) without an error or a warning.
#   install_test.sh install|package BUILDDIR SOURCEDIR
set -eu
how=$1 build=$2 source=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# What every install holds (the README beside the documents it links to);
# the package adds Debian's changelog and copyright file.
files="bin/zelasm bin/zeldisas share/man/man1/zelasm.1.gz share/man/man1/zeldisas.1.gz
       share/doc/zeltext/README.md share/doc/zeltext/LICENSE
       share/doc/zeltext/docs/translating.md share/doc/zeltext/docs/durability.md
       share/doc/zeltext/docs/development.md"
case $how in
install)
    cmake --install "$build" --prefix "$work/root/usr" >/dev/null
    ;;
package)
    # dpkg-dev builds the package (dpkg-shlibdeps) and reads its changelog.
    command -v dpkg-parsechangelog >/dev/null || { echo "no dpkg-dev here"; exit 77; }
    (cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >/dev/null)
    deb=$(ls "$work"/pkg/zeltext_1.2.0_*.deb)
    dpkg-deb --field "$deb" Package Version Depends
    dpkg-deb -x "$deb" "$work/root"
    files="$files share/doc/zeltext/changelog.gz share/doc/zeltext/copyright"
    if command -v lintian >/dev/null; then
        # Any other failure of lintian's own fails the test too.
        findings=$(lintian --fail-on none --no-tag-display-limit "$deb" 2>/dev/null)
        bad=$(printf '%s\n' "$findings" | grep '^[EW]: ' || true)
        [ -z "$bad" ] || { echo "lintian:"; echo "$bad"; exit 1; }
        echo "lintian: no error or warning"
    else
        echo "no lintian here: the package is not linted"
    fi
    ;;
esac

prefix=$work/root/usr
installed=$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort)
expected=$(printf '%s\n' $files | sort)
[ "$installed" = "$expected" ] || {
    echo "installed files differ from those expected:"
    printf '%s\n' "$expected" >"$work/expected"
    printf '%s\n' "$installed" | diff "$work/expected" - || true
    exit 1
}
for page in zelasm.1 zeldisas.1; do
    gzip -dc "$prefix/share/man/man1/$page.gz" | cmp - "$source/man/$page"
done
for doc in README.md docs/translating.md docs/durability.md docs/development.md; do
    cmp "$prefix/share/doc/zeltext/$doc" "$source/$doc"
done

if [ "$how" = package ]; then
    doc=$prefix/share/doc/zeltext
    # The changelog's latest entry is the package's version.
    gzip -dc "$doc/changelog.gz" >"$work/changelog"
    logged=$(dpkg-parsechangelog -l "$work/changelog" -S Version)
    [ "$logged" = "$(dpkg-deb --field "$deb" Version)" ] || { echo "changelog is of version $logged"; exit 1; }
    # The copyright file parses in the machine-readable format and states
    # LICENSE's holder and terms.
    if /usr/bin/python3 -c 'import debian.copyright' 2>/dev/null; then
        /usr/bin/python3 - "$doc/copyright" "$source/LICENSE" <<'PY'
import sys
from debian.copyright import Copyright
with open(sys.argv[1]) as f:
    files = list(Copyright(f, strict=True).all_files_paragraphs())
license_lines = open(sys.argv[2]).read().rstrip("\n").split("\n")
holder = license_lines[2].removeprefix("Copyright (c) ")
terms = "\n".join(license_lines[4:])
assert len(files) == 1 and files[0].files == ("*",), files
assert files[0].copyright == holder, files[0].copyright
assert files[0].license.synopsis == "Expat", files[0].license.synopsis
assert files[0].license.text == terms, files[0].license.text
PY
    else
        echo "no python3-debian here: the copyright file is not parsed"
    fi
fi

cp -R "$source/examples" "$work/sample"
cd "$work/sample"
"$prefix/bin/zeldisas" ZELTEXT. ZELTEXT.LST >/dev/null
cmp ZELTEXT.LST ZELTEXT.LST.expected
"$prefix/bin/zelasm" ZELTEXT.LST ZELTEXT. PROMPTS >/dev/null
cmp ZELTEXT "$source/examples/ZELTEXT"
echo "$how: both commands ran from $prefix"
