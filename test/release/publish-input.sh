#!/usr/bin/env bash
# scripts/publish on a release of stand-in packages: each bad input (an artifact
# missing or unlisted, a checksum that fails, a key that is not there or cannot
# sign, an address that would change the sources file) fails with its own error
# and leaves the folder as it was; without a key, every artifact stays byte for
# byte as packed, SHA256SUMS gains the image's line alone, and nothing signed is
# written.
#     publish-input.sh
set -euo pipefail
# shellcheck source=test/lib.sh
. "$(dirname "$0")/../lib.sh"
# shellcheck source=test/release/publish-lib.sh
. "$(dirname "$0")/publish-lib.sh"
publish=$(need VANDRIL_SOURCE_DIR)/scripts/publish
for tool in gpg gpg-agent dpkg-deb jq umoci tar; do
	command -v "$tool" >/dev/null || skip "$tool is not installed: scripts/publish was not checked"
done
scratch
export HOME=$work/no-home
unset VANDRIL_SIGNING_KEY VANDRIL_PUBLISH_URL SOURCE_DATE_EPOCH

# The stand-in release: Debian packages whose program prints the version, and
# files in place of the rest, which scripts/publish copies without reading.
version=9.8.7
pristine="$work/pristine release"
mkdir "$pristine"
for arch in amd64 arm64 riscv64; do
	tree=$work/tree-$arch
	mkdir -p "$tree/DEBIAN" "$tree/usr/bin"
	printf '#!/bin/sh\necho "vandril %s"\n' "$version" >"$tree/usr/bin/vandril"
	chmod 0755 "$tree/usr/bin/vandril"
	printf 'Package: vandril\nVersion: %s\nArchitecture: %s\nMaintainer: t <t@x.invalid>\nDescription: t\n' \
		"$version" "$arch" >"$tree/DEBIAN/control"
	chmod -R u=rwX,go=rX "$tree"
	dpkg-deb --root-owner-group --build "$tree" "$pristine/vandril_${version}_$arch.deb" >/dev/null
done
for name in "vandril-$version.tar.gz" "vandril-$version-"{1.x86_64.rpm,1.aarch64.rpm,1.riscv64.rpm} \
	"vandril-$version-linux-"{x86_64,aarch64,riscv64}.tar.gz; do
	printf '%s\n' "$name" >"$pristine/$name"
done
mapfile -t names < <(cd "$pristine" && find . -type f -printf '%P\n' | LC_ALL=C sort)
(cd "$pristine" && sha256sum -- "${names[@]}") >"$work/SHA256SUMS"
mv "$work/SHA256SUMS" "$pristine/SHA256SUMS"

# A revoked key: gpg has it, secret part and all, and refuses to sign with it.
# gpg's revocation certificate starts with a colon, so that it is not imported
# by mistake.
revoked=$(make_key revoked)
sed 's/^:-----BEGIN/-----BEGIN/' "$GNUPGHOME/openpgp-revocs.d/$revoked.rev" | gpg --batch --import 2>/dev/null

# Each case: its name, what it does to the release, the setting it gives, and
# the error it must end with.
cases=(
	"source tarball missing|rm -- vandril-$version.tar.gz||vandril-$version.tar.gz is missing"
	"arm64 package missing|rm -- vandril_${version}_arm64.deb||vandril_${version}_arm64.deb is missing"
	"riscv64 package missing|rm -- vandril_${version}_riscv64.deb||vandril_${version}_riscv64.deb is missing"
	"amd64 package missing|rm -- vandril_${version}_amd64.deb||no single vandril_VERSION_amd64.deb"
	"aarch64 RPM missing|rm -- vandril-$version-1.aarch64.rpm||no single vandril-$version-RELEASE.aarch64.rpm"
	"x86_64 tarball missing|rm -- vandril-$version-linux-x86_64.tar.gz||vandril-$version-linux-x86_64.tar.gz is missing"
	"SHA256SUMS missing|rm -- SHA256SUMS||has no SHA256SUMS"
	"a package unlisted|sed -i /riscv64.rpm/d SHA256SUMS||SHA256SUMS does not list vandril-$version-1.riscv64.rpm"
	"a checksum that fails|echo >>vandril-$version-linux-aarch64.tar.gz||SHA256SUMS does not match its files"
	"a key that is not there|:|VANDRIL_SIGNING_KEY=0123456789ABCDEF0123456789ABCDEF01234567|has no secret key"
	"a short key ID|:|VANDRIL_SIGNING_KEY=0123456789ABCDEF|must be a key's full fingerprint"
	"a next key by name|:|VANDRIL_NEXT_KEYS=next@x.invalid|VANDRIL_NEXT_KEYS must be full fingerprints"
	"a key that cannot sign|:|VANDRIL_SIGNING_KEY=$revoked|cannot sign"
	"an address with a line break|:|VANDRIL_PUBLISH_URL=https://h/"$'\n'"Trusted: yes|must be one http(s):// or file:// address"
)
state() {
	(cd "$1" && find . -printf '%p %y %m %s %T@\n' | LC_ALL=C sort && find . -type f -exec sha256sum -- {} + | LC_ALL=C sort)
}
failures=0
for case in "${cases[@]}"; do
	# A case's setting may hold a line break: the fields end at the next bar.
	IFS='|' read -r -d '' name change setting expected < <(printf '%s' "$case") || true
	release="$work/case release"
	rm -rf "$release"
	cp -a "$pristine" "$release"
	(cd "$release" && eval "$change")
	before=$(state "$release")
	settings=()
	[[ -z $setting ]] || settings=("$setting")
	status=0
	env "${settings[@]}" bash "$publish" "$release" >"$work/out" 2>"$work/err" || status=$?
	if ((status == 0)); then
		echo "FAIL: $name: scripts/publish succeeded"
		failures=$((failures + 1))
	elif ! grep -F -e "$expected" "$work/err" >/dev/null; then
		echo "FAIL: $name: the error is not \"$expected\" but: $(cat "$work/err")"
		failures=$((failures + 1))
	elif [[ $(state "$release") != "$before" ]]; then
		echo "FAIL: $name: the release folder changed"
		failures=$((failures + 1))
	else
		echo "ok: $name: $(tail -n 1 "$work/err")"
	fi
done

# Without a key.
release="$work/case release"
rm -rf "$release"
cp -a "$pristine" "$release"
bash "$publish" "$release" >"$work/out"
[[ $(grep -c -F 'the release is unsigned' "$work/out") == 1 ]] ||
	{ echo "FAIL: an unsigned release does not say so in one line: $(cat "$work/out")"; failures=$((failures + 1)); }
for path in "$pristine"/*; do
	name=${path##*/}
	[[ $name == SHA256SUMS ]] || cmp -s "$path" "$release/$name" ||
		{ echo "FAIL: without a key, $name changed"; failures=$((failures + 1)); }
done
image=vandril-$version-image.oci.tar
if ! diff <(grep -v -F -e "  $image" "$release/SHA256SUMS") "$pristine/SHA256SUMS" >/dev/null ||
	[[ $(grep -c -F -e "  $image" "$release/SHA256SUMS") != 1 ]]; then
	echo "FAIL: without a key, SHA256SUMS is not the packed one and the image's line"
	failures=$((failures + 1))
fi
(cd "$release" && sha256sum --check --strict --quiet SHA256SUMS) ||
	{ echo "FAIL: without a key, sha256sum -c rejects SHA256SUMS"; failures=$((failures + 1)); }
extra=$(cd "$release" && find . -mindepth 1 -maxdepth 1 ! -name "$image" -printf '%P\n' | LC_ALL=C sort)
[[ $extra == "$(cd "$pristine" && find . -mindepth 1 -maxdepth 1 -printf '%P\n' | LC_ALL=C sort)" ]] ||
	{ echo "FAIL: without a key, more than the image was written: $extra"; failures=$((failures + 1)); }
((failures == 0)) || exit 1
echo "publish-input: ${#cases[@]} bad inputs refused with the folder unchanged; unsigned, only the image was added"
