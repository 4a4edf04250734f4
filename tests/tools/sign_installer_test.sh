#!/usr/bin/env bash
# sign-installer end to end: key, signing both kinds, checking, refusals; the signed files stay usable.
set -euo pipefail
tool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
check() {  # check NAME EXPECTED-STATUS COMMAND...
  local name=$1 want=$2
  shift 2
  local got=0
  "$@" >out 2>err || got=$?
  if [ "$got" != "$want" ]; then
    echo "FAIL $name: exit $got, wanted $want; stderr: $(cat err)"
    failures=$((failures + 1))
  fi
}

pub=$("$tool" keygen key)
[ "$(stat -c %a key)" = 600 ] || { echo "FAIL key mode $(stat -c %a key)"; failures=$((failures + 1)); }
[[ $pub =~ ^[0-9a-f]{64}$ ]] || { echo "FAIL public key '$pub'"; failures=$((failures + 1)); }
[ "$("$tool" public-key key)" = "$pub" ] || { echo "FAIL public-key differs"; failures=$((failures + 1)); }
check "keygen never overwrites" 1 "$tool" keygen key
other=$("$tool" keygen other-key)

cp /bin/true Tool.AppImage
check "sign AppImage" 0 "$tool" sign key Tool.AppImage
check "signed AppImage still runs" 0 ./Tool.AppImage
check "verify AppImage" 0 "$tool" verify "$pub" Tool.AppImage
check "verify with another key" 1 "$tool" verify "$other" Tool.AppImage
check "sign twice" 1 "$tool" sign key Tool.AppImage

mkdir -p pkg/DEBIAN
printf 'Package: signed-example\nVersion: 1.0\nArchitecture: all\nMaintainer: N <n@example.invalid>\nDescription: x\n' \
  >pkg/DEBIAN/control
dpkg-deb --root-owner-group --build pkg pkg.deb >/dev/null
check "sign deb" 0 "$tool" sign key pkg.deb
check "verify deb" 0 "$tool" verify "$pub" pkg.deb
check "signed deb still readable" 0 dpkg-deb --info pkg.deb
tail -c 140 pkg.deb | head -c 16 | grep -q '^_pilmosig *$' || { echo "FAIL no _pilmosig member"; failures=$((failures + 1)); }

cp pkg.deb tampered.deb
printf 'X' | dd of=tampered.deb bs=1 seek=100 conv=notrunc status=none
check "tampered deb" 1 "$tool" verify "$pub" tampered.deb
grep -q "bad signature" err || { echo "FAIL tampered reason: $(cat err)"; failures=$((failures + 1)); }
cp /bin/true plain.AppImage
check "unsigned" 1 "$tool" verify "$pub" plain.AppImage
grep -q "no signature" err || { echo "FAIL unsigned reason: $(cat err)"; failures=$((failures + 1)); }
cp /bin/true setup.exe
check "exe refused" 1 "$tool" sign key setup.exe
check "usage" 2 "$tool" frobnicate

[ "$failures" = 0 ] && echo "sign-installer: all checks passed"
exit "$failures"
