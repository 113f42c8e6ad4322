"""The README's demo: the demo program on the demo service (demo/server.py), as a newcomer meets
it. Its page's script runs, and each of its buttons and links does what its label says, pressed
for real (found and placed as a screen reader finds them)."""

import os
import socket
import subprocess
import time
import unittest

from harness import APP_ID, HERE, PYTHON, ProgramTestCase, accessible_names, stop_process, wait_for

DEMO_PORT = int(os.environ.get("QUILLANE_DEMO_PORT", "27810"))
SERVER = os.path.join(HERE, "..", "..", "demo", "server.py")
OUTSIDE = "https://example.com/quillane-demo?desde=escritorio#ancla"
CHUNK = 32768


def atspi():
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi
    Atspi.init()
    return Atspi


class DemoTest(ProgramTestCase):

    accessibility = True

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.server_log = os.path.join(cls.desktop.root, "demo-server.log")
        # The service logs each request it answers on its standard error.
        with open(cls.server_log, "w", encoding="utf-8") as log:
            cls.server = subprocess.Popen([PYTHON, SERVER, str(DEMO_PORT)], stdout=subprocess.DEVNULL, stderr=log)

        def answers():
            try:
                with socket.create_connection(("127.0.0.1", DEMO_PORT), timeout=1):
                    return True
            except OSError:
                return False
        try:
            wait_for(answers, 15, 0.1, "the demo service")
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        stop_process(cls.server)
        super().tearDownClass()

    @classmethod
    def log(cls):
        with open(cls.server_log, encoding="utf-8", errors="replace") as f:
            return f.read()

    def setUp(self):
        super().setUp()
        for entry in os.listdir(self.desktop.home):
            path = os.path.join(self.desktop.home, entry)
            if os.path.isfile(path):
                os.remove(path)
        with open(os.path.join(self.desktop.config, "user-dirs.dirs"), "w", encoding="utf-8") as f:
            f.write('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
        self.downloads = os.path.join(self.desktop.home, "Downloads")
        if os.path.isdir(self.downloads):
            for name in os.listdir(self.downloads):
                os.remove(os.path.join(self.downloads, name))
        self.program = self.launch("quillane-demo", env={"NO_AT_BRIDGE": "0"})
        self.program.window()
        # The page is there once a screen reader can find its first button.
        self.node("push button", "Una notificación", timeout=30)

    # --- the page as a screen reader finds it ------------------------------------------------

    def nodes(self, role):
        """Every node of one role (None: of any) in the program's window, the page's included."""
        Atspi = atspi()
        found = []

        def walk(node, depth):
            if node is None:
                return
            try:
                if role is None or node.get_role_name() == role:
                    found.append(node)
                count = node.get_child_count()
            except Exception:  # noqa: BLE001 - a node that went away with its page
                return
            if depth < 60:
                for i in range(count):
                    walk(node.get_child_at_index(i), depth + 1)

        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_process_id() == self.program.process.pid:
                app.clear_cache()
                walk(app, 0)
        return found

    def node(self, role, name, timeout=15):
        def find():
            for n in self.nodes(role):
                try:
                    if n.get_name() == name:
                        return n
                except Exception:  # noqa: BLE001
                    pass
            return None
        return wait_for(find, timeout, 0.3, f"the {role} '{name}'")

    def page_text(self):
        """All the page's text, as a screen reader reads it."""
        texts = []
        for n in self.nodes(None):
            try:
                text = n.get_text_iface()
                if text is not None:
                    texts.append(text.get_text(0, text.get_character_count()))
            except Exception:  # noqa: BLE001
                pass
        return "\n".join(texts)

    def output_after(self, label):
        """The text of the <output> that follows a label: a screen reader reads it as an object of
        its own, right after the label's line."""
        lines = self.page_text().split("\n")
        for i, line in enumerate(lines):
            if line.startswith(label):
                return next((later.strip() for later in lines[i + 1:] if later.strip()), None)
        return None

    def press(self, role, name):
        """A real click on the button or link with this label, scrolled into view: on its first
        letter when it has text (a link may wrap over two lines), else in its middle."""
        Atspi = atspi()
        node = self.node(role, name)
        node.scroll_to(Atspi.ScrollType.ANYWHERE)
        time.sleep(0.3)
        node = self.node(role, name)
        ext = node.get_extents(Atspi.CoordType.SCREEN)
        x, y = ext.x + ext.width // 2, ext.y + ext.height // 2
        if role == "link":
            first = node.get_text_iface().get_character_extents(0, Atspi.CoordType.SCREEN)
            x, y = first.x + first.width // 2, first.y + first.height // 2
        self.desktop.x("xdotool", "mousemove", str(x), str(y))
        self.desktop.x("xdotool", "click", "1")

    def notifications(self, count, timeout=15):
        wait_for(lambda: len(self.desktop.notifications()) >= count, timeout, what=f"{count} notification(s)")
        self.settle()
        return [(n["title"], n["body"]) for n in self.desktop.notifications()]

    def downloaded(self, name, size, timeout=30):
        path = os.path.join(self.downloads, name)
        wait_for(lambda: os.path.isfile(path) and os.path.getsize(path) == size, timeout, 0.2, f"{name} downloaded")
        return path

    # --- the tests -----------------------------------------------------------------------------

    def test_the_page_script_runs_and_shows_what_the_page_receives(self):
        text = wait_for(lambda: (t := self.page_text()) and "deviceFingerprint" in t and t, 15, 0.3, "the descriptor")
        self.assertNotIn("sin descriptor", text)
        for key in ("clientVersion", "deviceFingerprint", "deviceName", "installId", "machineGuidHash", "osVersion",
                    "windowsUser"):
            self.assertIn(f'"{key}"', text)
        self.assertIn("Congelado: true.", text)

    def test_the_notification_buttons(self):
        self.press("push button", "Una notificación")
        self.assertEqual(self.notifications(1), [("Hola", "Nuevo mensaje de la demostración")])
        self.desktop.clear_records()
        self.press("push button", "Ráfaga de cinco")
        self.assertEqual(self.notifications(5),
                         [(f"Aviso {i} de 5", "Llegan con al menos 250 ms entre uno y otro") for i in range(1, 6)])
        self.desktop.clear_records()
        self.press("push button", "Título largo (más de 120)")
        self.assertEqual(self.notifications(1), [(("Un título muy largo " * 10)[:120], "El título se corta a 120 caracteres")])
        self.desktop.clear_records()
        self.press("push button", "Título vacío")
        self.assertEqual(self.notifications(1), [("Montavel Quillane", "Sin título: se muestra el título por defecto")])
        self.assertEqual(self.desktop.browser_opens(), [])

    def test_the_service_worker_and_badge_buttons(self):
        self.press("push button", "Desde el service worker (registration.showNotification)")
        self.assertEqual(self.notifications(1), [("Desde el service worker", "Llega por el mismo puente")])
        entry = f"application://{APP_ID.removesuffix('.e2e')}.demo.desktop"
        # The start's own update, which clears what an earlier run may have left.
        wait_for(lambda: self.desktop.launcher_updates(), 10, what="the start's update")
        update = self.desktop.launcher_updates()[0]
        self.assertEqual((update["uri"], update["count"], update["visible"]), (entry, 0, False))
        self.desktop.clear_records()

        def pressed(label, expected, count):
            self.press("push button", label)
            wait_for(lambda: len(self.desktop.launcher_updates()) >= count, 10, what=label)
            update = self.desktop.launcher_updates()[-1]
            self.assertEqual((update["uri"], update["count"], update["visible"]), expected, label)

        pressed("Insignia: sumar uno", (entry, 1, True), 1)
        pressed("Insignia: sumar uno", (entry, 2, True), 2)
        pressed("Insignia: 150 (se ve 99+)", (entry, 150, True), 3)
        # The launcher entry holds numbers only: a badge without one shows none there.
        pressed("Insignia sin número", (entry, 0, False), 4)
        self.press("push button", "Quitar la insignia")
        self.settle(1)
        self.assertEqual(len(self.desktop.launcher_updates()), 4)

    def test_the_links_to_other_sites_reach_the_browser_and_local_content_loads(self):
        links = ["Enlace externo (misma pestaña)", "Enlace externo (target=_blank)", "Redirección a un sitio externo",
                 "Enlace a un sitio externo con target=_top"]
        for n, label in enumerate(links, start=1):
            with self.subTest(label):
                self.press("link", label)
                wait_for(lambda: len(self.desktop.browser_opens()) >= n, 15, what=f"the browser after '{label}'")
                self.settle()
                self.assertEqual([e["url"] for e in self.desktop.browser_opens()], [OUTSIDE] * n)
        self.assertIn("GET /redirigir", self.log())
        # The window kept the demo page all along; the local content replaces it.
        self.press("link", "Contenido local")
        wait_for(lambda: "Conectando con" in self.page_text(), 15, 0.3, "the local content")
        self.assertEqual(len(self.desktop.browser_opens()), len(links))

    def test_the_keyboard_and_visibility_lines(self):
        # What the Windows field check asks its tester to read: the last key the page got, and
        # its visibility as the window is hidden and shown again (unmapped as a window manager
        # would, see test_window).
        self.program.keys("q")
        wait_for(lambda: self.output_after("Última tecla que recibió la página:") == "q", 15, 0.3, "the key on the page")
        wid = str(self.program.window())
        self.desktop.x("xdotool", "windowunmap", "--sync", wid)
        self.settle()
        self.desktop.x("xdotool", "windowmap", "--sync", wid)
        wait_for(lambda: self.output_after("Visibilidad de la página:") == "visible → hidden → visible", 15, 0.3,
                 "the visibility line")

    def test_the_frames_mailto_link_and_window_open_then_location(self):
        # Neither starts anything here: a frame's mailto: link is refused, and this window gives
        # window.open() no window (the page says so), so nothing is sent anywhere.
        self.press("link", "Enlace mailto: desde el iframe")
        self.press("push button", "window.open() y después location")
        wait_for(lambda: "window.open() no dio ninguna ventana" in self.page_text(), 15, 0.3, "the page's note")
        self.settle(1.5)
        self.assertEqual(self.desktop.browser_opens(), [])
        self.assertEqual(self.desktop.file_opens(), [])
        self.assertEqual(self.program.other_windows(), [])
        self.assertIsNone(self.program.process.poll())

    def test_the_sign_in_page_of_its_own_provider_and_back(self):
        # The demo build lists the demo's identity provider on 127.0.0.3: the page goes there by
        # the service's redirect, under the bar that names it, and comes back with a code.
        bar = "Inicio de sesión en 127.0.0.3 · Conexión dentro de este equipo, sin cifrar"
        self.press("link", "Iniciar sesión en el proveedor de identidad")
        self.node("label", bar, timeout=20)
        wait_for(lambda: "sin __QUILLANE_DESKTOP__" in self.page_text(), 15, 0.3, "the provider's page")
        self.press("push button", "Entrar")
        self.node("push button", "Una notificación", timeout=20)
        wait_for(lambda: bar not in accessible_names(self.program.process.pid), 15, 0.3, "the bar to go")
        self.assertIn("GET /autorizar/hecho", self.log())
        self.assertEqual(self.desktop.browser_opens(), [])

    def test_the_service_down_for_a_moment(self):
        self.press("link", "Servicio caído durante 5 s")
        # Read whole each time: the page is shown anew after each try that fails.
        wait_for(lambda: all(t in self.page_text() for t in ("No se puede conectar con Quillane", "Reintentar")),
                 15, 0.3, "the window's own page")
        # Back on the demo page by itself once the service answers again.
        self.node("push button", "Una notificación", timeout=30)

    def test_the_downloads(self):
        self.press("link", "Un PDF (adjunto)")
        self.downloaded("informe.pdf", 4 * CHUNK)
        # The page writes its note's last line with an escape of its own.
        self.press("push button", "Un texto hecho en la página (blob)")
        note = os.path.join(self.downloads, "nota de la página.txt")
        wait_for(lambda: os.path.isfile(note) and os.path.getsize(note) > 0, 15, 0.2, "the page's note")
        with open(note, encoding="utf-8") as f:
            written = f.read()
        self.assertTrue(written.startswith("Escrito por la página a las "), written)
        self.assertTrue(written.endswith("\n") and written.count("\n") == 1, repr(written))
        # The frame of another origin offers the same file: saved beside it under a free name.
        self.press("link", "Descargar un PDF desde aquí")
        self.downloaded("informe (1).pdf", 4 * CHUNK)
        # The slow one takes its ten seconds; the one cut short reaches the service (what the
        # program then makes of it is the downloads' own tests' matter).
        self.press("link", "Una descarga lenta (unos 10 s)")
        self.press("link", "Una descarga que se corta")
        wait_for(lambda: "GET /descargas/cortada.bin" in self.log(), 15, what="the download cut short to be asked for")
        self.downloaded("lento.bin", 100 * CHUNK, 60)
        self.assertEqual(self.desktop.browser_opens(), [])

    def close_dialog(self, what):
        wait_for(lambda: self.program.other_windows(), 15, 0.2, f"the dialog of '{what}'")
        for wid in self.program.other_window_ids():
            self.desktop.x("xdotool", "windowfocus", "--sync", str(wid))
            self.desktop.x("xdotool", "key", "Escape")
        wait_for(lambda: not self.program.other_windows(), 15, 0.2, "the dialog to close")

    def test_the_upload_fields_open_the_file_chooser(self):
        for label in ["Uno: Choose File", "Varios: Choose Files", "Una carpeta: Choose File"]:
            with self.subTest(label):
                self.press("push button", label)
                self.close_dialog(label)

    def test_the_print_button_opens_the_print_dialog(self):
        self.press("push button", "window.print()")
        self.close_dialog("window.print()")

    def test_the_permission_buttons_ask_or_answer(self):
        # Each asks the user (refused here) or gets its answer from the engine at once; either
        # way the page writes the outcome under the buttons.
        outcomes = {"Cámara": "Cámara: ", "Micrófono": "Micrófono: ", "Compartir pantalla": "Pantalla: ",
                    "Ubicación": "Ubicación: ", "Leer el portapapeles": "Portapapeles: "}
        for label, written in outcomes.items():
            with self.subTest(label):
                self.press("push button", label)

                def answered():
                    if any(" quiere " in (name or "") for name in accessible_names(self.program.process.pid)):
                        self.program.keys("alt+b")
                    return written in self.page_text()
                wait_for(answered, 20, 0.5, f"the outcome of '{label}'")

    def test_the_window_buttons(self):
        self.press("push button", "¿Dónde está la ventana?")
        wait_for(lambda: "1280 × 832 píxeles" in self.page_text(), 15, 0.3, "where the window is")
        # Protected, the close asks; Cancelar keeps the window, Salir closes it.
        self.press("push button", "Proteger cambios sin guardar")
        wait_for(lambda: "cerrar la ventana preguntará" in self.page_text(), 15, 0.3, "the page protected")
        from harness import send_delete_window
        send_delete_window(self.desktop.display, self.program.window())
        self.node("push button", "Cancelar").do_action(0)
        wait_for(lambda: not self.program.dialogs(), 10, 0.2, "the question answered")
        self.settle(1)
        self.assertIsNone(self.program.process.poll())
        send_delete_window(self.desktop.display, self.program.window())
        self.node("push button", "Salir").do_action(0)
        self.assertEqual(self.program.wait(10), 0)


if __name__ == "__main__":
    unittest.main()
