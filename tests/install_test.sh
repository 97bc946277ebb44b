#!/bin/sh
# Installs the build into a fresh prefix, or unpacks its Debian package, and
# runs both commands from there on the shipped sample.
#   install_test.sh install|package BUILDDIR SOURCEDIR
set -eu
how=$1 build=$2 source=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

case $how in
install)
    cmake --install "$build" --prefix "$work/root/usr" >/dev/null
    ;;
package)
    command -v dpkg-deb >/dev/null || { echo "no dpkg-deb here"; exit 77; }
    (cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >/dev/null)
    deb=$(ls "$work"/pkg/zeltext_1.2.0_*.deb)
    dpkg-deb --field "$deb" Package Version Depends
    dpkg-deb -x "$deb" "$work/root"
    ;;
esac

prefix=$work/root/usr
for f in bin/zelasm bin/zeldisas share/man/man1/zelasm.1 share/man/man1/zeldisas.1 \
         share/doc/zeltext/README.md share/doc/zeltext/LICENSE; do
    [ -f "$prefix/$f" ] || { echo "missing: $f"; exit 1; }
done

cp -R "$source/examples" "$work/sample"
cd "$work/sample"
"$prefix/bin/zeldisas" ZELTEXT. ZELTEXT.LST >/dev/null
cmp ZELTEXT.LST ZELTEXT.LST.expected
"$prefix/bin/zelasm" ZELTEXT.LST ZELTEXT. PROMPTS >/dev/null
cmp ZELTEXT "$source/examples/ZELTEXT"
echo "$how: both commands ran from $prefix"
