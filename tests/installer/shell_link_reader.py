"""A small reader of Windows shortcut (.lnk) files: the header, the link info's paths, the
strings, and the application identity and notification activator in the property store. Written from the published
formats, separately from the setup's writer, so that each checks the other."""

import struct
import uuid

LINK_CLSID = uuid.UUID("00021401-0000-0000-C000-000000000046")
APP_USER_MODEL = uuid.UUID("9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3")
PROPERTY_STORE_SIGNATURE = 0xA0000009
VT_LPWSTR = 0x1F
VT_CLSID = 0x48

HAS_ID_LIST, HAS_LINK_INFO, HAS_NAME, HAS_RELATIVE_PATH = 0x01, 0x02, 0x04, 0x08
HAS_WORKING_DIR, HAS_ARGUMENTS, HAS_ICON_LOCATION, IS_UNICODE = 0x10, 0x20, 0x40, 0x80


class LinkError(ValueError):
    pass


def _u32(data, at):
    if at + 4 > len(data):
        raise LinkError(f"truncated at {at}")
    return struct.unpack_from("<I", data, at)[0]


def _utf16z(data, at):
    end = at
    while data[end:end + 2] != b"\0\0":
        end += 2
        if end > len(data):
            raise LinkError("unterminated UTF-16 text")
    return data[at:end].decode("utf-16-le")


def _property_store(block, properties):
    at = 0
    while True:
        size = _u32(block, at)
        if size == 0:
            return
        storage = block[at:at + size]
        if len(storage) != size or _u32(storage, 4) != 0x53505331:
            raise LinkError("bad property storage")
        format_id = uuid.UUID(bytes_le=bytes(storage[8:24]))
        pos = 24
        while True:
            value_size = _u32(storage, pos)
            if value_size == 0:
                break
            value = storage[pos:pos + value_size]
            prop_id = _u32(value, 4)
            vt = struct.unpack_from("<H", value, 9)[0]
            if vt == VT_LPWSTR:
                length = _u32(value, 13)
                text = bytes(value[17:17 + 2 * length]).decode("utf-16-le")
                if not text.endswith("\0"):
                    raise LinkError("property text without its terminator")
                properties[(format_id, prop_id)] = text[:-1]
            elif vt == VT_CLSID:
                properties[(format_id, prop_id)] = uuid.UUID(bytes_le=bytes(value[13:29]))
            pos += value_size
        at += size


def read(path):
    """The link as a dict: flags, show_command, local_path (UTF-16), local_path_ansi, name,
    working_dir, icon_location, app_user_model_id, toast_activator_clsid and the extra blocks'
    signatures."""
    with open(path, "rb") as f:
        data = f.read()
    if _u32(data, 0) != 0x4C or uuid.UUID(bytes_le=data[4:20]) != LINK_CLSID:
        raise LinkError("not a shell link")
    flags = _u32(data, 20)
    link = {"flags": flags, "show_command": _u32(data, 60), "icon_index": struct.unpack_from("<i", data, 56)[0]}
    at = 76
    if flags & HAS_ID_LIST:
        at += 2 + struct.unpack_from("<H", data, at)[0]
    if flags & HAS_LINK_INFO:
        info = data[at:at + _u32(data, at)]
        header_size, info_flags = _u32(info, 4), _u32(info, 8)
        if info_flags & 1:
            base = _u32(info, 16)
            link["local_path_ansi"] = info[base:info.index(b"\0", base)].decode("latin-1")
            if header_size >= 0x24:
                link["local_path"] = _utf16z(info, _u32(info, 28))
        at += len(info)
    for flag, key in ((HAS_NAME, "name"), (HAS_RELATIVE_PATH, "relative_path"), (HAS_WORKING_DIR, "working_dir"),
                      (HAS_ARGUMENTS, "arguments"), (HAS_ICON_LOCATION, "icon_location")):
        if flags & flag:
            count = struct.unpack_from("<H", data, at)[0]
            size = 2 * count if flags & IS_UNICODE else count
            text = data[at + 2:at + 2 + size]
            link[key] = text.decode("utf-16-le" if flags & IS_UNICODE else "latin-1")
            at += 2 + size
    properties = {}
    link["blocks"] = []
    while True:
        size = _u32(data, at)
        if size < 4:
            break
        signature = _u32(data, at + 4)
        link["blocks"].append(signature)
        if signature == PROPERTY_STORE_SIGNATURE:
            _property_store(data[at + 8:at + size], properties)
        at += size
    if at + 4 != len(data):
        raise LinkError(f"{len(data) - at - 4} bytes after the terminal block")
    link["app_user_model_id"] = properties.get((APP_USER_MODEL, 5))
    link["toast_activator_clsid"] = properties.get((APP_USER_MODEL, 26))
    return link


if __name__ == "__main__":
    import sys
    for name in sys.argv[1:]:
        print(read(name))
