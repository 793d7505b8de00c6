#!/bin/sh
# Runs a test program as the user nobody. Skips (77) when the suite does not
# run as root, since only root can change to another user; the test program
# then already runs as an ordinary user.
if [ "$(id -u)" -ne 0 ]; then
  echo "not root: the suite itself runs as an ordinary user"
  exit 77
fi
cd /tmp || exit 1
exec setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"
