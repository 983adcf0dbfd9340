# shellcheck shell=bash
# Sourced by the tests of the published release, after lib.sh.

# Makes a folder for GNUPGHOME and prints its path: gpg-agent's socket lies in
# it, and a socket's path is at most 107 bytes, so a long TMPDIR gives way to /tmp.
gnupg_home() {
	local home
	home=$(mktemp -d)
	if ((${#home} > 60)); then
		rmdir "$home"
		home=$(mktemp -d /tmp/vandril-gpg.XXXXXX)
	fi
	printf '%s\n' "$home"
}

# Makes a scratch folder and a GNUPGHOME of the test's own under umask 077, as a
# releaser may work, and exports GNUPGHOME: sets work and gnupg. At exit it runs
# the command that before_removal names, if any, then ends the agent that gpg
# starts there and removes both folders.
scratch() {
	umask 077
	work=$(mktemp -d)
	gnupg=$(gnupg_home)
	trap scratch_removed EXIT
	export GNUPGHOME=$gnupg
}
scratch_removed() {
	[[ -z ${before_removal:-} ]] || "$before_removal"
	gpgconf --homedir "$gnupg" --kill gpg-agent 2>/dev/null || true
	rm -rf "$work" "$gnupg"
}

# Makes a key that signs and prints its fingerprint: ed25519, no passphrase, in
# GNUPGHOME, named $1.
make_key() {
	gpg --batch --passphrase '' --quick-gen-key "$1 <$1@x.invalid>" ed25519 sign never 2>/dev/null
	gpg --batch --with-colons --list-secret-keys "$1@x.invalid" | awk -F: '$1 == "fpr" { print $10; exit }'
}

# The files a release packs, as SHA256SUMS in the folder $1 lists them, less
# what scripts/publish adds.
packed_files() {
	awk '{ print substr($0, 67) }' "$1/SHA256SUMS" | grep -v -e '-image\.oci\.tar$'
}

# Copies the packed release in $1 to the new folder $2.
copy_release() {
	local name
	mkdir -p "$2"
	while read -r name; do
		cp -p "$1/$name" "$2/$name"
	done < <(packed_files "$1")
	grep -v -e '-image\.oci\.tar$' "$1/SHA256SUMS" >"$2/SHA256SUMS"
}

# An RPM of version $1 for the processor $2, made in the folder $3, that holds
# the file $4 as /usr/bin/vandril and nothing else; without $4, a script that
# prints the version.
stand_in_rpm() {
	local version=$1 arch=$2 to=$3 program=${4:-} top=$work/rpmbuild
	if [[ -z $program ]]; then
		program=$work/stand-in-program
		printf '#!/bin/sh\necho "vandril %s"\n' "$version" >"$program"
	fi
	rm -rf "$top"
	mkdir -p "$top/SPECS"
	cat >"$top/SPECS/vandril.specfile" <<-EOF
		Name: vandril
		Version: $version
		Release: 1
		Summary: vandril
		License: MIT
		AutoReqProv: no
		%description
		vandril, a stand-in.
		%install
		mkdir -p "%{buildroot}/usr/bin"
		install -m 0755 "$program" "%{buildroot}/usr/bin/vandril"
		%files
		/usr/bin/vandril
	EOF
	rpmbuild --quiet -bb --target "$arch" --define "_topdir $top" --define "_tmppath $top/tmp" \
		--define '__os_install_post %{nil}' --define 'debug_package %{nil}' --define '_build_id_links none' \
		"$top/SPECS/vandril.specfile" >/dev/null 2>&1
	cp "$top/RPMS/$arch/vandril-$version-1.$arch.rpm" "$to/"
}

# Makes in the new folder $3 the release of version $2 from the packed
# release in $1, as a later release would be: each Debian package with its
# version changed, each RPM built again around the program alone, each
# tarball's contents under the new name. The work goes in $4.
newer_release() {
	local from=$1 version=$2 to=$3 work=$4 old deb tree rpm arch name
	mkdir -p "$to" "$work"
	old=$(dpkg-deb --field "$from"/vandril_*_amd64.deb Version)
	for deb in "$from"/vandril_"$old"_*.deb; do
		tree=$work/deb
		rm -rf "$tree"
		dpkg-deb --raw-extract "$deb" "$tree"
		sed -i "s/^Version: .*/Version: $version/" "$tree/DEBIAN/control"
		name=${deb##*/}
		dpkg-deb --root-owner-group --build "$tree" "$to/${name/_"$old"_/_"$version"_}" >/dev/null
	done
	for rpm in "$from/vandril-$old"-*.rpm; do
		arch=$(rpm -qp --qf '%{ARCH}' "$rpm" 2>/dev/null)
		rm -rf "$work/payload"
		mkdir -p "$work/payload"
		rpm2cpio "$rpm" | (cd "$work/payload" && cpio --quiet -idm ./usr/bin/vandril)
		stand_in_rpm "$version" "$arch" "$to" "$work/payload/usr/bin/vandril"
	done
	# Each tarball holds one top folder named as the tarball is, which
	# scripts/publish checks: the folder is renamed in a copy of the contents.
	for name in "$from/vandril-$old".tar.gz "$from/vandril-$old"-linux-*.tar.gz; do
		name=${name##*/}
		rm -rf "$work/tarball"
		mkdir "$work/tarball"
		tar -x -z -f "$from/$name" -C "$work/tarball"
		name=${name%.tar.gz}
		mv "$work/tarball/$name" "$work/tarball/${name/-"$old"/-"$version"}"
		tar -c -z -f "$to/${name/-"$old"/-"$version"}.tar.gz" -C "$work/tarball" "${name/-"$old"/-"$version"}"
	done
	listed "$to"
}

# SHA256SUMS of the folder's files, as the package workflows write it, made
# in $work.
listed() {
	local names
	mapfile -t names < <(cd "$1" && find . -type f ! -name SHA256SUMS -printf '%P\n' | LC_ALL=C sort)
	(cd "$1" && sha256sum -- "${names[@]}") >"$work/SHA256SUMS"
	mv "$work/SHA256SUMS" "$1/SHA256SUMS"
}
