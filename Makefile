# The two commands of the README (demo, check). Both install what is missing first.
.PHONY: demo check fuzz bench windows setup deb reproducible-check

demo:
	scripts/demo.sh

check:
	scripts/check.sh

# A longer fuzzing round than the one check runs.
fuzz:
	scripts/install-deps.sh
	scripts/fuzz.sh long

# The benchmarks: URL parsing, start-up time and memory, notification latency.
bench:
	scripts/install-deps.sh
	scripts/bench.sh

# The Windows program, cross-built: build/windows/bin holds quillane.exe, WebView2Loader.dll and
# THIRD-PARTY-NOTICES.txt, the folder to ship.
windows:
	scripts/install-deps.sh
	cmake --preset windows
	cmake --build --preset windows --target quillane
	@echo "Windows program: build/windows/bin"

# The Windows setup of that program: build/windows/setup/Quillane-<version>-instalador.exe, and
# beside it the field check for a real Windows, Quillane-<version>-comprobacion.zip
setup:
	scripts/install-deps.sh
	cmake --preset windows
	@# Made again every time: whether it is signed depends on the environment, which the build
	@# cannot see change.
	rm -f build/windows/setup/Quillane-*-instalador.exe
	cmake --build --preset windows --target setup
	@echo "Windows setup and field check: build/windows/setup"

# The Debian package of the release build: build/release/quillane-desktop_<version>_amd64.deb.
# cpack makes the package's folders and members with the umask it runs under: a fixed one, so
# the package is the same for every builder and its folders readable by everyone.
deb:
	scripts/install-deps.sh
	cmake --preset release
	cmake --build --preset release
	cd build/release && umask 022 && cpack -G DEB
	@echo "Debian package: build/release"

# Builds the last commit twice in two folders and compares the shipped files (not part of check:
# it takes two full builds).
reproducible-check:
	scripts/install-deps.sh
	scripts/reproducible-check.sh
