#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Kavro need.
# Only packages that are missing are installed. Run as root, or with sudo available.
set -euo pipefail

PACKAGES=(
    build-essential cmake ninja-build pkg-config ccache git patch
    juce-modules-source
    libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig-dev
    libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev libxrandr-dev libxrender-dev
    libgl-dev libglu1-mesa-dev libcurl4-openssl-dev
    libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
    lv2-dev libsuil-dev liblilv-dev
    # Outline faces that draw the characters the program's own fonts lack: other scripts and
    # symbols (DejaVu Sans), emoji (Symbola).
    fonts-dejavu-core fonts-symbola
    libsqlite3-dev libsecret-1-dev libmicrohttpd-dev libssl-dev curl
    # Unicode normalisation and character categories for the name rule.
    libicu-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth x11-utils xdotool openbox imagemagick jackd2 x42-plugins
    clang libclang-rt-14-dev lld
    fluidsynth fluid-soundfont-gm aubio-tools python3-mido
    espeak-ng
    python3-onnx python3-numpy
    python3-websockets
    python3-pil
    libebur128-dev
    libopenh264-7 libopenh264-dev
    yt-dlp ffmpeg
)

# Node and npm check the AI tool schemas (tests/ai/schema) and drive the MCP server with the
# official MCP client (tests/mcp/client); one already on PATH is kept.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    PACKAGES+=(nodejs npm)
fi

# The schema checker's npm packages, pinned by its lockfile.
install_schema_checker() {
    local dir
    dir="$(cd "$(dirname "$0")/.." && pwd)/tests/ai/schema"
    if [ -f "$dir/package-lock.json" ] && [ ! -d "$dir/node_modules/ajv" ] && command -v npm >/dev/null 2>&1; then
        echo "bootstrap: installing the schema checker's npm packages"
        (cd "$dir" && npm ci --no-audit --no-fund --silent) || echo "bootstrap: npm ci failed; the schema check will be skipped"
    fi
}

# The official MCP client and its WebSocket package, pinned by their lockfile.
install_mcp_client_check() {
    local dir
    dir="$(cd "$(dirname "$0")/.." && pwd)/tests/mcp/client"
    if [ -f "$dir/package-lock.json" ] && [ ! -d "$dir/node_modules/@modelcontextprotocol/sdk" ] && command -v npm >/dev/null 2>&1; then
        echo "bootstrap: installing the MCP client check's npm packages"
        (cd "$dir" && npm ci --no-audit --no-fund --silent) || echo "bootstrap: npm ci failed; the MCP client check will be skipped"
    fi
}

missing=()
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "bootstrap: every required package is installed"
    install_schema_checker
    install_mcp_client_check
    exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi

echo "bootstrap: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# jackd2 asks about real-time priority; answer no so the install never waits.
echo "jackd2 jackd/tweak_rt_limits boolean false" | $SUDO debconf-set-selections 2>/dev/null || true
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
echo "bootstrap: done"
install_schema_checker
install_mcp_client_check
