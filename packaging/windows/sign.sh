#!/usr/bin/env bash
# Signs a Windows program (Authenticode, SHA-256) in place when a code-signing certificate is
# configured in the environment, and does nothing otherwise:
#
#   QUILLANE_SIGN_PKCS12         the certificate and its key, a PKCS#12 file
#   QUILLANE_SIGN_PKCS11_MODULE  or a hardware token: its PKCS#11 module, with
#   QUILLANE_SIGN_PKCS11_CERT    the certificate's and the key's PKCS#11 URIs
#   QUILLANE_SIGN_PKCS11_KEY       (pkcs11:token=...;object=...)
#   QUILLANE_SIGN_PASSWORD       the PKCS#12 file's password or the token's PIN
#   QUILLANE_SIGN_TIMESTAMP_URL  an RFC 3161 time-stamping service (none: no time stamp)
#
# The signature names the product as QUILLANE_PRODUCT_TITLE says (make_setup.sh sets it from the
# build's declaration).
#
# The password reaches osslsigncode through an inherited pipe, never on its command line,
# where every user of the machine could read it.
#
#     sign.sh [--say-unsigned] <file>
# --say-unsigned: without a certificate, say that the build is unsigned (once per build).
set -euo pipefail

say_unsigned=0
if [ "${1:-}" = "--say-unsigned" ]; then
  say_unsigned=1
  shift
fi
file=$1

if [ -n "${QUILLANE_SIGN_PKCS12:-}" ]; then
  key=(-pkcs12 "$QUILLANE_SIGN_PKCS12")
elif [ -n "${QUILLANE_SIGN_PKCS11_MODULE:-}" ]; then
  key=(-pkcs11module "$QUILLANE_SIGN_PKCS11_MODULE" -pkcs11cert "${QUILLANE_SIGN_PKCS11_CERT:?}"
       -key "${QUILLANE_SIGN_PKCS11_KEY:?}")
else
  if [ "$say_unsigned" = 1 ]; then
    echo "Sin certificado de firma (QUILLANE_SIGN_PKCS12 o QUILLANE_SIGN_PKCS11_MODULE): los programas y la instalación quedan sin firmar."
  fi
  exit 0
fi

options=(-h sha256 -n "${QUILLANE_PRODUCT_TITLE:?the product to name in the signature}" -i "https://quillane.montavel.com/")
if [ -n "${QUILLANE_SIGN_TIMESTAMP_URL:-}" ]; then
  options+=(-ts "$QUILLANE_SIGN_TIMESTAMP_URL")
fi
# The signing time of the source, so that the same key signs the same build identically.
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
  options+=(-time "$SOURCE_DATE_EPOCH")
fi

signed="$file.firmado"
rm -f "$signed"
trap 'rm -f "$signed"' EXIT
# printf is a shell builtin: the password is never any process's argument.
if ! osslsigncode sign "${key[@]}" -readpass /dev/fd/3 "${options[@]}" -in "$file" -out "$signed" \
       3< <(printf '%s' "${QUILLANE_SIGN_PASSWORD:-}") >"$signed.log" 2>&1; then
  cat "$signed.log" >&2
  rm -f "$signed.log"
  echo "sign.sh: could not sign $file" >&2
  exit 1
fi
rm -f "$signed.log"
mv -f "$signed" "$file"
echo "Firmado: $(basename "$file")"
