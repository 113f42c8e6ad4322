#!/usr/bin/env bash
# Makes the setup. The program's files are copied into a folder of their own and signed there
# (sign.sh: only when a certificate is configured), then NSIS packs them and has sign.sh sign
# the uninstaller before it goes into the setup, and the setup once it is written. Files keep
# the source's date, which NSIS records for each file it packs (the pictures too). The setup's pictures are drawn from
# the icon (make_pictures.py) into <files folder>-imagenes.
#
#     make_setup.sh <setup file> <files folder> <program folder> <shortcut helper> <icon folder>
#                   <app id> <version> <description> <source date> <setup.nsi> <makensis>
#                   <toast activator class id> <name> <vendor and name> <vendor> <runtime download page>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
setup=$1 files=$2 program=$3 helper=$4 icons=$5 app_id=$6 version=$7 description=$8 epoch=$9
nsi=${10} makensis=${11} toast_activator=${12} name=${13} product=${14} publisher=${15} runtime_page=${16}
export SOURCE_DATE_EPOCH=$epoch
# What the signatures name (sign.sh).
export QUILLANE_PRODUCT_TITLE=$product

rm -rf "$files"
mkdir -p "$files" "$(dirname "$setup")"
cp "$program/quillane.exe" "$program/WebView2Loader.dll" "$program/THIRD-PARTY-NOTICES.txt" "$files/"
cp "$helper" "$files/make_shortcut.exe"
"$here/sign.sh" --say-unsigned "$files/quillane.exe"
"$here/sign.sh" "$files/make_shortcut.exe"
touch -d "@$epoch" "$files"/*
pictures="$files-imagenes"
rm -rf "$pictures"
mkdir -p "$pictures"
/usr/bin/python3 "$here/make_pictures.py" "$icons/128x128@2x.png" "$pictures/lateral.bmp" "$pictures/cabecera.bmp"
touch -d "@$epoch" "$pictures"/*

"$makensis" -V2 -WX -INPUTCHARSET UTF8 \
  "-DNAME=$name" "-DPRODUCT=$product" "-DPUBLISHER=$publisher" "-DRUNTIME_PAGE=$runtime_page" \
  "-DAPP_ID=$app_id" "-DTOAST_ACTIVATOR_CLSID=$toast_activator" "-DVERSION=$version" "-DDESCRIPTION=$description" \
  "-DPROGRAM_DIR=$files" "-DSHORTCUT_HELPER=$files/make_shortcut.exe" "-DICON=$icons/icon.ico" \
  "-DSIDE_PICTURE=$pictures/lateral.bmp" "-DHEADER_PICTURE=$pictures/cabecera.bmp" \
  "-DSIGN=$here/sign.sh" "-DOUTFILE=$setup" "$nsi"
