#!/bin/sh
# Installs this unpacked Vorsel package for the current user, or removes it.
#
#   ./install.sh [--prefix DIR]          install (DIR defaults to ~/.local)
#   ./install.sh --uninstall [--prefix DIR]
#
# Layout: DIR/lib/vorsel/versions/VERSION holds this package, DIR/lib/vorsel/current points at the
# version that starts, DIR/bin/vorsel starts it, and the menu entry and icons go to DIR/share. The
# program updates itself inside DIR/lib/vorsel; nothing needs root.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
prefix="${HOME}/.local"
action=install
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix) prefix="$2"; shift 2 ;;
    --prefix=*) prefix="${1#--prefix=}"; shift ;;
    --uninstall) action=uninstall; shift ;;
    -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
    *) echo "install.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
case "$prefix" in
  /*) ;;
  *) prefix="$(pwd)/$prefix" ;;
esac

root="$prefix/lib/vorsel"
apps="$prefix/share/applications"
icons="$prefix/share/icons/hicolor"

if [ "$action" = uninstall ]; then
  rm -f "$prefix/bin/vorsel" "$apps/app.vorsel.desktop.desktop"
  for size in 48 64 128 256; do rm -f "$icons/${size}x${size}/apps/app.vorsel.desktop.png"; done
  rm -f "$icons/scalable/apps/app.vorsel.desktop.svg"
  rm -rf "$root"
  echo "Vorsel is removed from $prefix (your data in ~/.config/app.vorsel.desktop stays)."
  exit 0
fi

version=$(sed -n 's/.*"version": *"\([^"]*\)".*/\1/p' "$here/share/vorsel/release.json")
if [ -z "$version" ]; then
  echo "install.sh: $here/share/vorsel/release.json names no version" >&2
  exit 1
fi

mkdir -p "$root/versions" "$prefix/bin" "$apps"
# The package is copied beside what is there and switched to in one rename, as updates do.
staging="$root/versions/.staging-$version"
rm -rf "$staging"
mkdir -p "$staging"
cp -R "$here/bin" "$here/share" "$staging/"
[ -d "$here/lib" ] && cp -R "$here/lib" "$staging/"
current=$(readlink "$root/current" 2>/dev/null || true)
if [ "$current" = "versions/$version" ]; then
  rm -rf "$root/versions/.previous-$version"
  mv "$root/versions/$version" "$root/versions/.previous-$version"
fi
rm -rf "$root/versions/$version"
mv "$staging" "$root/versions/$version"
ln -s "versions/$version" "$root/.current-new"
mv -T "$root/.current-new" "$root/current"
rm -rf "$root/versions/.previous-$version"

ln -sfn "$root/current/bin/vorsel" "$prefix/bin/vorsel"
sed "s|@EXEC@|$root/current/bin/vorsel|" "$here/share/vorsel/vorsel.desktop" > "$apps/app.vorsel.desktop.desktop"
for size in 48 64 128 256; do
  mkdir -p "$icons/${size}x${size}/apps"
  cp "$here/share/icons/hicolor/${size}x${size}/apps/app.vorsel.desktop.png" "$icons/${size}x${size}/apps/"
done
mkdir -p "$icons/scalable/apps"
cp "$here/share/icons/hicolor/scalable/apps/app.vorsel.desktop.svg" "$icons/scalable/apps/"
command -v update-desktop-database >/dev/null 2>&1 && update-desktop-database -q "$apps" || true
command -v gtk-update-icon-cache >/dev/null 2>&1 && gtk-update-icon-cache -q -t "$icons" 2>/dev/null || true

echo "Vorsel $version is installed in $root."
echo "Start it from the applications menu or with $prefix/bin/vorsel."
