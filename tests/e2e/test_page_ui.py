"""What the engine shows for a page besides the page: its context menu, which keeps the window's
rules, and the file choosers of uploads: one file, several, a folder."""

import os
import unittest

from harness import ProgramTestCase, accessible_names, accessible_nodes, html_page, wait_for

CENTRE = (640, 416)
FULL = "position:fixed;left:0;top:0;width:100%;height:100%"


class PageUiTest(ProgramTestCase):

    accessibility = True

    def start(self, cwd=None):
        self.program, self.ready = self.home("", env={"NO_AT_BRIDGE": "0"}, cwd=cwd)

    def show(self, html):
        self.run_js(f"document.body.innerHTML = `{html}`; report('shown');")
        self.service.report("shown")
        self.service.clear_reports()

    def menu_items(self, x, y):
        wid = str(self.program.window())
        self.desktop.x("xdotool", "mousemove", "--window", wid, str(x), str(y))
        self.desktop.x("xdotool", "click", "3")
        items = wait_for(lambda: accessible_names(self.program.process.pid, "menu item"), 15, 0.2, "the menu")
        self.desktop.x("xdotool", "key", "Escape")
        wait_for(lambda: not accessible_names(self.program.process.pid, "menu item"), 10, 0.2, "the menu to close")
        return items

    def test_the_context_menu_opens_no_second_window_and_no_inspector(self):
        self.start()
        self.show(f"<a href='/otra' style='{FULL};display:block'>enlace</a>")
        items = self.menu_items(*CENTRE)
        self.assertIn("Open Link", items)
        self.assertIn("Copy Link Location", items)
        self.assertNotIn("Open Link in New Window", items)
        self.show(f"<img src='data:image/svg+xml,<svg xmlns=%22http://www.w3.org/2000/svg%22/>' style='{FULL}'>")
        items = self.menu_items(*CENTRE)
        self.assertIn("Copy Image", items)
        self.assertNotIn("Open Image in New Window", items)
        self.show("<p>texto</p>")
        for items in (self.menu_items(*CENTRE),):
            self.assertNotIn("Inspect Element", items)
        self.assert_page_kept(self.ready["token"])

    def choose(self, attributes, *keys, button=None):
        """Clicks a file input with these attributes and answers its chooser, which opens in the
        program's working folder, with keys in its file list or a button; what the page got."""
        self.show(f"<input type=file id=f {attributes} style='{FULL}'>")
        self.run_js("document.getElementById('f').onchange = function () {"
                    "  report('files', [...this.files].map(f => (f.webkitRelativePath || f.name) + ' ' + f.size)); };"
                    "report('armed');")
        self.service.report("armed")
        self.program.click(*CENTRE)
        pid = self.program.process.pid
        title = wait_for(lambda: self.program.other_windows(), 15, 0.2, "the file chooser")[0]
        wait_for(lambda: "uno.txt" in accessible_names(pid, "table cell") or button, 15, 0.2, "the folder's files")
        if button:
            [chosen] = [node for node in accessible_nodes(pid, "push button") if node.get_name() == button]
            chosen.do_action(0)
        else:
            self.desktop.x("xdotool", "windowfocus", "--sync", str(self.program.other_window_ids()[0]))
            accessible_nodes(pid, "table")[0].grab_focus()
            self.settle(0.5)
            self.desktop.x("xdotool", "key", "--delay", "200", *keys)
        return title, sorted(self.service.report("files"))

    def test_uploads_of_one_file_several_and_a_folder(self):
        folder = os.path.join(self.desktop.root, "subidas")
        os.makedirs(folder, exist_ok=True)
        for name, text in (("uno.txt", "1"), ("dos.txt", "22")):
            with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
                f.write(text)
        self.start(cwd=folder)
        # The files are listed by name: the last is uno.txt.
        self.assertEqual(self.choose("", "End", "Return"), ("Elegir un archivo", ["uno.txt 1"]))
        self.assertEqual(self.choose("multiple", "ctrl+a", "Return"), ("Elegir archivos", ["dos.txt 2", "uno.txt 1"]))
        # A folder chooser with nothing selected chooses the folder it shows; the page gets every
        # file in it with its path inside it.
        self.assertEqual(self.choose("webkitdirectory", button="Elegir"),
                         ("Elegir una carpeta", ["subidas/dos.txt 2", "subidas/uno.txt 1"]))
        self.assert_page_kept(self.ready["token"])

    def chooser_of(self, html, script):
        """Shows the page, clicks it, and cancels the chooser that opens; the chooser's title."""
        self.show(html)
        self.run_js(script + "report('armed');")
        self.service.report("armed")
        self.program.click(*CENTRE)
        title = wait_for(lambda: self.program.other_windows(), 15, 0.2, "the file chooser")[0]
        self.desktop.x("xdotool", "windowfocus", "--sync", str(self.program.other_window_ids()[0]))
        self.desktop.x("xdotool", "key", "Escape")
        wait_for(lambda: not self.program.other_windows(), 15, 0.2, "the chooser to close")
        return title

    def test_the_chooser_is_the_kind_its_input_asks_for(self):
        folder = os.path.join(self.desktop.root, "eleccion")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "uno.txt"), "w", encoding="utf-8") as f:
            f.write("1")
        self.start(cwd=folder)
        button = f"<button id=b style='{FULL}'>elegir</button>"
        inputs = "<input type=file id=carpeta webkitdirectory hidden><input type=file id=archivo hidden>"
        cases = [
            ("a folder input's showPicker()", "b.onclick = () => carpeta.showPicker();", "Elegir una carpeta"),
            ("a folder input's click() outside the document",
             "b.onclick = () => { const i = document.createElement('input'); i.type = 'file';"
             " i.webkitdirectory = true; i.click(); };", "Elegir una carpeta"),
            ("a folder input's click() through a click event outside the document",
             "b.onclick = () => { const i = document.createElement('input'); i.type = 'file';"
             " i.webkitdirectory = true; i.dispatchEvent(new MouseEvent('click')); };", "Elegir una carpeta"),
            # Clicks that open nothing (no gesture) leave nothing behind for the next chooser.
            ("a plain input's showPicker() after a page's click on a folder input",
             "carpeta.click(); carpeta.dispatchEvent(new MouseEvent('click'));"
             "b.onclick = () => archivo.showPicker();", "Elegir un archivo"),
            ("a plain input's click() after a page's click on a folder input",
             "carpeta.click(); b.onclick = () => archivo.click();", "Elegir un archivo"),
            ("a folder input's label", "", "Elegir una carpeta"),
        ]
        for name, script, title in cases:
            with self.subTest(name):
                html = button + inputs
                if name == "a folder input's label":
                    html = f"<label for=carpeta style='{FULL};display:block'>carpeta</label>" + inputs
                self.assertEqual(self.chooser_of(html, script), title)
        # What the user picks in the plain chooser reaches the page as the file it is.
        self.show(button + inputs)
        self.run_js("carpeta.click(); b.onclick = () => archivo.showPicker();"
                    "archivo.onchange = () => report('files', [...archivo.files].map(f => f.name + ' ' + f.size));"
                    "report('armed');")
        self.service.report("armed")
        self.program.click(*CENTRE)
        pid = self.program.process.pid
        self.assertEqual(wait_for(lambda: self.program.other_windows(), 15, 0.2, "the file chooser"),
                         ["Elegir un archivo"])
        wait_for(lambda: "uno.txt" in accessible_names(pid, "table cell"), 15, 0.2, "the folder's files")
        self.desktop.x("xdotool", "windowfocus", "--sync", str(self.program.other_window_ids()[0]))
        accessible_nodes(pid, "table")[0].grab_focus()
        self.settle(0.5)
        self.desktop.x("xdotool", "key", "--delay", "200", "End", "Return")
        self.assertEqual(self.service.report("files"), ["uno.txt 1"])
        self.assert_page_kept(self.ready["token"])


if __name__ == "__main__":
    unittest.main()
