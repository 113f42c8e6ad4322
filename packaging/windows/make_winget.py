"""The Windows package manager's manifest of this release (schema 1.6.0): the version, the
installer and the default-locale (es-ES) files, in a folder of their own.

    make_winget.py <setup.exe> <out folder> <app id> <version> <download address>
                   <source date (seconds)> <release notes file> <vendor> <product name> <description>

The package is <vendor>.<product name>, as the build declares them.

The product code is the name of the setup's uninstall key (the app id), so the package manager
recognises an installation made by hand; the scope is the user's, as the setup installs.
"""

import datetime
import hashlib
import json
import os
import sys

SCHEMA = "1.6.0"
LOCALE = "es-ES"


def scalar(value):
    # A JSON string is a YAML double-quoted scalar: no value can be read as another type.
    return json.dumps(value, ensure_ascii=False) if isinstance(value, str) else str(value)


def dump(fields, indent=""):
    lines = []
    for key, value in fields.items():
        if isinstance(value, dict):
            lines.append(f"{indent}{key}:")
            lines += dump(value, indent + "  ")
        elif isinstance(value, list):
            lines.append(f"{indent}{key}:")
            for item in value:
                if isinstance(item, dict):
                    inner = dump(item, indent + "  ")
                    lines.append(indent + "- " + inner[0].lstrip())
                    lines += inner[1:]
                else:
                    lines.append(f"{indent}- {scalar(item)}")
        else:
            lines.append(f"{indent}{key}: {scalar(value)}")
    return lines


def write(folder, name, kind, fields):
    text = [f"# yaml-language-server: $schema=https://aka.ms/winget-manifest.{kind}.{SCHEMA}.schema.json", ""]
    text += dump(dict(fields, ManifestType=kind, ManifestVersion=SCHEMA))
    with open(os.path.join(folder, name), "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(text) + "\n")


def main(setup, folder, app_id, version, download, epoch, notes_file, vendor, name, description):
    package = f"{vendor}.{name}"
    title = f"{vendor} {name}"
    with open(setup, "rb") as f:
        sha256 = hashlib.sha256(f.read()).hexdigest().upper()
    with open(notes_file, encoding="utf-8") as f:
        notes = f.read().strip()
    date = datetime.datetime.fromtimestamp(int(epoch), datetime.timezone.utc).strftime("%Y-%m-%d")
    os.makedirs(folder, exist_ok=True)
    common = {"PackageIdentifier": package, "PackageVersion": version}

    write(folder, f"{package}.yaml", "version", dict(common, DefaultLocale=LOCALE))
    write(folder, f"{package}.installer.yaml", "installer", dict(
        common,
        InstallerType="nullsoft",
        Scope="user",
        InstallModes=["interactive", "silent", "silentWithProgress"],
        InstallerSwitches={"Silent": "/S", "SilentWithProgress": "/S", "InstallLocation": "/D=<INSTALLPATH>"},
        UpgradeBehavior="install",
        ProductCode=app_id,
        ReleaseDate=date,
        Dependencies={"PackageDependencies": [{"PackageIdentifier": "Microsoft.EdgeWebView2Runtime"}]},
        AppsAndFeaturesEntries=[{"DisplayName": title, "Publisher": vendor,
                                 "DisplayVersion": version, "ProductCode": app_id}],
        Installers=[{"Architecture": "x64", "InstallerUrl": f"{download}/{os.path.basename(setup)}",
                     "InstallerSha256": sha256}],
    ))
    write(folder, f"{package}.locale.{LOCALE}.yaml", "defaultLocale", dict(
        common,
        PackageLocale=LOCALE,
        Publisher=vendor,
        PublisherUrl="https://montavel.com/",
        PackageName=title,
        PackageUrl="https://quillane.montavel.com/",
        License="Propietaria",
        Copyright=f"© {vendor}",
        ShortDescription=description,
        Description="Quillane muestra el servicio Quillane de Montavel en una ventana propia del escritorio. "
                    "Las notificaciones del servicio aparecen como notificaciones de Windows y los enlaces a "
                    "otros sitios se abren en el navegador predeterminado.",
        Moniker="quillane",
        Tags=[vendor.lower(), name.lower()],
        ReleaseNotes=notes,
    ))


if __name__ == "__main__":
    main(*sys.argv[1:11])
