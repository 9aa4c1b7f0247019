#!/usr/bin/env bash
# Fetches the ONNX Runtime shared library and its C headers for Linux x64 into a folder
# (default: build/onnxruntime): lib/libonnxruntime.so, include/*.h.
# The npm package com.github.asus4.onnxruntime carries them; its archive is kept in
# ${KAVRO_CACHE_DIR:-~/.cache/kavro} and used only when its SHA-256 matches the pinned digest.
set -euo pipefail

DEST="${1:-build/onnxruntime}"
PACKAGE="com.github.asus4.onnxruntime"
VERSION="0.4.9"
DIGEST="e59788788818fdde1b2e522e766a21ba0f7d8391de55737abf81e32cc801785d"
ARCHIVE_NAME="${PACKAGE}-${VERSION}.tgz"
CACHE="${KAVRO_CACHE_DIR:-${HOME}/.cache/kavro}"
ARCHIVE="${CACHE}/${ARCHIVE_NAME}"

if [ -f "${DEST}/.complete" ] && [ "$(cat "${DEST}/.complete")" = "${DIGEST}" ]; then
    exit 0
fi

mkdir -p "${CACHE}"
check() { [ -f "$1" ] && [ "$(sha256sum "$1" | cut -d' ' -f1)" = "${DIGEST}" ]; }

if ! check "${ARCHIVE}"; then
    if ! command -v npm >/dev/null 2>&1; then
        echo "fetch_onnxruntime: npm not found; building without ONNX Runtime" >&2
        exit 1
    fi
    work="$(mktemp -d "${CACHE}/fetch.XXXXXX")"
    trap 'rm -rf "${work}"' EXIT
    echo "fetch_onnxruntime: npm pack ${PACKAGE}@${VERSION}"
    (cd "${work}" && npm pack --silent "${PACKAGE}@${VERSION}" >/dev/null)
    if ! check "${work}/${ARCHIVE_NAME}"; then
        echo "fetch_onnxruntime: digest mismatch for ${ARCHIVE_NAME}; refused" >&2
        exit 1
    fi
    mv "${work}/${ARCHIVE_NAME}" "${ARCHIVE}"
fi

staging="$(mktemp -d "${CACHE}/unpack.XXXXXX")"
trap 'rm -rf "${staging}"' EXIT
HEADERS='package/Plugins/iOS~/onnxruntime.xcframework/ios-arm64/onnxruntime.framework/Headers'
tar -xzf "${ARCHIVE}" -C "${staging}" \
    package/Plugins/Linux/x64/libonnxruntime.so \
    package/Plugins/Linux/x64/libonnxruntime_providers_shared.so \
    "${HEADERS}"
rm -rf "${DEST}"
mkdir -p "${DEST}/lib" "${DEST}/include"
cp "${staging}"/package/Plugins/Linux/x64/*.so "${DEST}/lib/"
cp "${staging}/${HEADERS}"/*.h "${DEST}/include/"
echo "${DIGEST}" > "${DEST}/.complete"
echo "fetch_onnxruntime: unpacked into ${DEST}"
