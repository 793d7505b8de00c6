#!/bin/sh
# Runs a test program as the user nobody:
#
#   as_ordinary_user.sh [--with FOLDER]... COMMAND [ARGUMENT]...
#
# nobody may be unable to reach the clone or the build (a clone in root's
# home folder, mode 0700), so the program runs from copies in a fresh folder
# under /tmp that nobody can enter: COMMAND and every argument that is the
# absolute name of an existing file are copied there and named by their
# copies; each FOLDER is copied there whole, beside them (for a script that
# finds its data next to itself). TMPDIR is a folder there that nobody may
# write to. Everything is removed at the end.
#
# Skips (77) when the suite does not run as root, since only root can change
# to another user; the test program then already runs as an ordinary user.
if [ "$(id -u)" -ne 0 ]; then
  echo "not root: the suite itself runs as an ordinary user"
  exit 77
fi
place=$(mktemp -d /tmp/as_ordinary_user.XXXXXX) || exit 1
trap 'rm -rf "$place"' EXIT
mkdir "$place/tmp" && chown nobody:nogroup "$place/tmp" || exit 1

# copy FILE_OR_FOLDER: prints the name of its copy.
copy() {
  cp -R "$1" "$place/" || exit 1
  echo "$place/$(basename "$1")"
}
while [ "$1" = --with ]; do
  copy "$2" >/dev/null
  shift 2
done
command=$(copy "$1") || exit 1
shift
for argument; do
  shift
  case $argument in
    /*) if [ -f "$argument" ]; then argument=$(copy "$argument") || exit 1; fi ;;
  esac
  set -- "$@" "$argument"
done
chmod -R a+rX "$place"

cd /tmp || exit 1
TMPDIR=$place/tmp setpriv --reuid=nobody --regid=nogroup --clear-groups "$command" "$@"
