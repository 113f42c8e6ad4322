"""Downloads: saved in the user's Downloads folder under a free name, never over an existing file,
and nothing left behind by one that fails; their progress over the page while they run, and a
desktop notification when they end, whose click opens the file."""

import gzip
import os
import shutil
import time
import unittest
import urllib.parse

import pathlib

from harness import (APP_ORIGIN, APP_PORT, OTHER_ORIGIN, ProgramTestCase, accessible_names, accessible_nodes, cover_link,
                     html_page, wait_for)

USERS_FILE = b"el informe del usuario"
CONTENT = b"%PDF-1.4 informe de prueba\n" + bytes(range(256)) * 64


def disposition(filename):
    """An attachment with this name; one outside ASCII in its encoded form, as servers send it."""
    if filename.isascii():
        return f'attachment; filename="{filename}"'
    return "attachment; filename*=UTF-8''" + urllib.parse.quote(filename)


def attachment(filename, body=CONTENT, content_type="application/pdf"):
    return {"Content-Type": content_type, "Content-Disposition": disposition(filename)}, body


class DownloadTest(ProgramTestCase):

    accessibility = True

    def setUp(self):
        super().setUp()
        # Each test starts from a home of its own making.
        for entry in os.listdir(self.desktop.home):
            path = os.path.join(self.desktop.home, entry)
            shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
        # As on a desktop with the usual user folders, unless a test says otherwise.
        self.user_dirs('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
        self.downloads = os.path.join(self.desktop.home, "Downloads")

    def user_dirs(self, text):
        path = os.path.join(self.desktop.config, "user-dirs.dirs")
        if text is None:
            if os.path.exists(path):
                os.remove(path)
            return
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)

    def serve_attachment(self, path, filename, body=CONTENT, site="app"):
        headers, data = attachment(filename, body)
        self.service.page(path, data, site=site, headers=headers)

    def serve_in_part(self, path, filename, hold=0, site="app"):
        """A long download of which only the first part is sent; the connection is then held
        for `hold` seconds, or cut. The list returned gets an entry once the part is sent."""
        sent = []

        def answer(handler, _query):
            handler.send_response(200)
            handler.send_header("Content-Type", "application/octet-stream")
            handler.send_header("Content-Disposition", disposition(filename))
            handler.send_header("Content-Length", str(len(CONTENT) * 100))
            handler.end_headers()
            handler.wfile.write(CONTENT)
            handler.wfile.flush()
            sent.append(True)
            time.sleep(hold)
            handler.close_connection = True

        self.service.handle(path, answer, site)
        return sent

    def start_in_frame(self, url):
        self.run_js(f"const f = document.createElement('iframe'); f.src = '{url}'; document.body.appendChild(f);")

    def questions(self):
        """The card's questions about downloads; None while the widgets change under the reader."""
        try:
            return [t for t in accessible_names(self.program.process.pid) if "descargue varios archivos" in t]
        except Exception:
            return None

    def answer_question(self, allow):
        """Answers the card's question once the window takes answers, with its access key."""
        wait_for(self.questions, 15, 0.2, "the question about more downloads")
        self.settle(1)
        self.program.keys("alt+p" if allow else "alt+b")
        wait_for(lambda: self.questions() == [], 10, 0.2, "the question to fold")

    def press(self):
        """A real click on the page: the user's gesture."""
        self.program.click(640, 416)

    def files(self, folder):
        return sorted(os.listdir(folder)) if os.path.isdir(folder) else []

    def wait_for_file(self, path, content=CONTENT, timeout=20):
        def arrived():
            if not os.path.isfile(path):
                return False
            with open(path, "rb") as f:
                return f.read() == content
        wait_for(arrived, timeout, 0.1, f"{path} with the downloaded bytes")

    def write(self, path, content):
        with open(path, "wb") as f:
            f.write(content)

    def notices(self, count=0):
        """The (title, body) of the desktop notifications, once `count` have arrived."""
        if count:
            wait_for(lambda: len(self.desktop.notifications()) >= count, 20, 0.1, f"{count} notification(s)")
            self.settle()
        return [(n["title"], n["body"]) for n in self.desktop.notifications()]

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()

    def test_an_existing_file_is_kept_and_the_download_takes_a_free_name(self):
        os.makedirs(self.downloads)
        mine = os.path.join(self.downloads, "informe.pdf")
        self.write(mine, USERS_FILE)
        self.serve_attachment("/adjunto", "informe.pdf", site="other")
        self.program, _ = self.home()
        # A frame of another origin starts it: the window shows that page too.
        self.start_in_frame(f"{OTHER_ORIGIN}/adjunto")
        self.wait_for_file(os.path.join(self.downloads, "informe (1).pdf"))
        # The page's one download without a click is used: the next follows a press.
        self.press()
        self.start_in_frame(f"{OTHER_ORIGIN}/adjunto")
        self.wait_for_file(os.path.join(self.downloads, "informe (2).pdf"))
        self.assertEqual(self.notices(2), [("Descarga completada", "informe (1).pdf"),
                                           ("Descarga completada", "informe (2).pdf")])
        self.assertEqual(self.read(mine), USERS_FILE)
        self.assertEqual(self.files(self.downloads), ["informe (1).pdf", "informe (2).pdf", "informe.pdf"])
        # A click on the notification opens that file with the desktop's application for it.
        self.desktop.click_notification(self.desktop.notifications()[0]["id"])
        opened = wait_for(self.desktop.file_opens, 15, 0.1, "the file to be opened")
        # The desktop gives a local file as its path or as its file: address.
        self.assertIn(opened, ([os.path.join(self.downloads, "informe (1).pdf")],
                               [pathlib.Path(self.downloads, "informe (1).pdf").as_uri()]))
        self.assertEqual(self.desktop.browser_opens(), [])

    def test_without_a_downloads_folder_one_is_made_and_the_home_folder_is_left_alone(self):
        self.user_dirs(None)
        mine = os.path.join(self.desktop.home, "informe.pdf")
        self.write(mine, USERS_FILE)
        self.serve_attachment("/adjunto", "informe.pdf", site="other")
        self.program, _ = self.home()
        self.start_in_frame(f"{OTHER_ORIGIN}/adjunto")
        self.wait_for_file(os.path.join(self.downloads, "informe.pdf"))
        self.settle(1)
        self.assertEqual(self.read(mine), USERS_FILE)
        self.assertEqual(self.files(self.downloads), ["informe.pdf"])
        self.assertEqual([f for f in self.files(self.desktop.home) if "informe" in f], ["informe.pdf"])

    def test_the_xdg_downloads_folder_is_used_and_made_when_missing(self):
        self.user_dirs('XDG_DOWNLOAD_DIR="$HOME/Descargas"\n')
        folder = os.path.join(self.desktop.home, "Descargas")
        self.serve_attachment("/adjunto", "informe.pdf")
        self.program, _ = self.home()
        self.start_in_frame(f"{APP_ORIGIN}/adjunto")
        self.wait_for_file(os.path.join(folder, "informe.pdf"))
        self.assertFalse(os.path.exists(self.downloads))

    def test_an_interrupted_download_leaves_nothing_behind(self):
        os.makedirs(self.downloads)
        mine = os.path.join(self.downloads, "informe.pdf")
        self.write(mine, USERS_FILE)
        cut = self.serve_in_part("/cortado", "informe.pdf", site="other")
        self.program, _ = self.home()
        self.start_in_frame(f"{OTHER_ORIGIN}/cortado")
        wait_for(lambda: cut, 20, what="the download to be cut")
        self.assertEqual(self.notices(1), [("Descarga fallida", "No se pudo descargar informe.pdf.")])
        # The engine's partial files and ours are gone; only the user's file is there.
        self.assertEqual(self.files(self.downloads), ["informe.pdf"])
        self.assertEqual(self.read(mine), USERS_FILE)

    def serve_raw(self, path, head, body, site="app"):
        """Answers with these exact status line and headers, then the body, then closes."""
        def answer(handler, _query):
            handler.wfile.write(head.replace("\n", "\r\n").encode("latin-1") + b"\r\n" + body)
            handler.wfile.flush()
            handler.close_connection = True
        self.service.handle(path, answer, site)

    def test_a_download_cut_short_by_a_closed_connection_fails(self):
        # A closed connection is the end of an HTTP/1.0 answer, and of one that says it closes:
        # the engine takes half of what was announced for the whole file.
        announced = b"x" * 65536
        half = announced[:32768]
        squeezed = gzip.compress(announced)
        cut = [
            ("HTTP/1.0", "/corto-10", "HTTP/1.0 200 OK\nContent-Length: 65536\n"),
            ("HTTP/1.1 with Connection: close", "/corto-11",
             "HTTP/1.1 200 OK\nContent-Length: 65536\nConnection: close\n"),
        ]
        self.program, ready = self.home()
        for name, path, head in cut:
            with self.subTest(name):
                self.desktop.clear_records()
                self.serve_raw(path, head + "Content-Type: application/octet-stream\n"
                               f"Content-Disposition: {disposition('nombre.bin')}\n", half)
                self.program.click(640, 416)
                self.start_in_frame(f"{APP_ORIGIN}{path}")
                self.assertEqual(self.notices(1), [("Descarga fallida", "No se pudo descargar nombre.bin.")])
                self.assertEqual(self.files(self.downloads), [])
        # An answer with a content encoding announces the length of what was sent, not of the
        # file: a complete gzip answer is saved whole, decoded.
        self.desktop.clear_records()
        self.serve_raw("/comprimido", "HTTP/1.1 200 OK\nContent-Type: application/octet-stream\n"
                       f"Content-Encoding: gzip\nContent-Length: {len(squeezed)}\nConnection: close\n"
                       f"Content-Disposition: {disposition('entero.bin')}\n", squeezed)
        self.program.click(640, 416)
        self.start_in_frame(f"{APP_ORIGIN}/comprimido")
        self.wait_for_file(os.path.join(self.downloads, "entero.bin"), announced)
        self.assertEqual(self.notices(1), [("Descarga completada", "entero.bin")])
        self.assertEqual(self.files(self.downloads), ["entero.bin"])
        self.assert_page_kept(ready["token"])

    def test_closing_the_window_during_a_download_leaves_nothing_behind(self):
        started = self.serve_in_part("/lento", "lento.bin", hold=15)
        self.program, _ = self.home()
        self.start_in_frame(f"{APP_ORIGIN}/lento")
        wait_for(lambda: started, 20, what="the download to start")
        wait_for(lambda: self.files(self.downloads), 20, 0.1, "the download's files")
        self.assertEqual(self.program.close(), 0)
        wait_for(lambda: self.files(self.downloads) == [], 20, 0.1, "the partial download to go")
        self.settle(2)
        self.assertEqual(self.files(self.downloads), [])
        self.assertEqual(self.desktop.notifications(), [])

    def test_a_running_download_shows_its_progress_and_can_be_cancelled(self):
        started = self.serve_in_part("/lento", "lento.bin", hold=15)
        self.program, _ = self.home(env={"NO_AT_BRIDGE": "0"})
        pid = self.program.process.pid
        self.start_in_frame(f"{APP_ORIGIN}/lento")
        wait_for(lambda: started, 20, what="the download to start")
        # Its name, how much has arrived, and how far along it is, over the page.
        bar = wait_for(lambda: [n for n in accessible_nodes(pid, "progress bar") if "lento.bin" in n.get_name()],
                       20, 0.2, "the download's progress")[0]
        self.assertEqual(bar.get_name(), "lento.bin — 16.4\u00a0kB")
        self.assertGreater(bar.get_current_value(), 0)
        self.assertLess(bar.get_current_value(), 0.1)
        [cancel] = [n for n in accessible_nodes(pid, "push button") if n.get_name() == "Cancelar la descarga"]
        cancel.do_action(0)
        wait_for(lambda: not accessible_names(pid, "progress bar"), 15, 0.2, "the progress to go")
        wait_for(lambda: self.files(self.downloads) == [], 20, 0.1, "the partial download to go")
        # Cancelled by the user: no notification about it.
        self.settle(1.5)
        self.assertEqual(self.desktop.notifications(), [])

    def test_a_flood_of_downloads_saves_each_and_tells_of_them_together(self):
        count = 40
        self.service.page("/adjunto", CONTENT, headers=attachment("informe.pdf")[0])
        self.program, ready = self.home(env={"NO_AT_BRIDGE": "0"})
        self.run_js(f"for (let i = 0; i < {count}; i++) {{ const f = document.createElement('iframe');"
                    "f.src = '/adjunto?' + i; document.body.appendChild(f); }")
        # The second without a click asks, once; the others wait for the answer.
        self.answer_question(True)
        names = ["informe.pdf"] + [f"informe ({n}).pdf" for n in range(1, count)]
        wait_for(lambda: self.files(self.downloads) == sorted(names), 60, 0.2, f"{count} files")
        for name in names:
            self.assertEqual(self.read(os.path.join(self.downloads, name)), CONTENT)

        # Every download is told of, most of them in notices of several.
        def told_of(title):
            self.assertRegex(title, r"^(Descarga completada|\d+ descargas completadas)$")
            return 1 if title == "Descarga completada" else int(title.split()[0])
        wait_for(lambda: sum(told_of(title) for title, _ in self.notices()) == count, 20, 0.2,
                 "every download told of")
        self.assertLess(len(self.notices()), count)
        several = max(self.desktop.notifications(), key=lambda n: told_of(n["title"]))
        self.assertRegex(several["body"], r"^informe( \(\d+\))?\.pdf(, | y )")
        # A click on one that tells of several opens their folder.
        self.desktop.click_notification(several["id"])
        opened = wait_for(self.desktop.file_opens, 15, 0.1, "the folder to be opened")
        self.assertIn(opened, ([self.downloads], [pathlib.Path(self.downloads).as_uri()]))
        self.assert_page_kept(ready["token"])

    def test_frames_of_other_origins_download_nothing_without_a_click(self):
        # An advertisement's frame that makes 20 frames of an attachment as soon as it loads, and
        # a frame whose origin cannot be told (a data: document) that does the same.
        flood = ("for (let i = 0; i < 20; i++) { const f = document.createElement('iframe');"
                 " f.src = '{src}?' + i; document.body.appendChild(f); }")
        self.serve_attachment("/regalo", "regalo.exe", site="other")
        self.serve_attachment("/regalo", "regalo.exe")
        self.service.page("/anuncio", html_page("anuncio", flood.replace("{src}", f"{OTHER_ORIGIN}/regalo")
                                                + "report('ad-ready');", control=False), site="other")
        opaque = html_page("", flood.replace("{src}", f"{APP_ORIGIN}/regalo"), control=False)
        frames = [
            ("a frame of another origin", f"<iframe src='{OTHER_ORIGIN}/anuncio'></iframe>"),
            ("a data: frame", f"<iframe src='data:text/html,{urllib.parse.quote(opaque)}'></iframe>"),
        ]
        self.program, ready = self.home(env={"NO_AT_BRIDGE": "0"})
        for name, frame in frames:
            with self.subTest(name):
                self.service.clear_reports()
                self.run_js(f"document.body.insertAdjacentHTML('beforeend', {frame!r}); report('framed');")
                self.service.report("framed")
                wait_for(lambda: len(self.service.requests_to("other", "/regalo")) +
                         len(self.service.requests_to("app", "/regalo")) >= 20, 20, 0.2, "the frames' requests")
                self.settle(3)
                self.assertEqual(self.files(self.downloads), [])
                self.assertEqual(self.questions(), [])
                self.assertEqual(self.desktop.notifications(), [])
                self.service.requests.clear()
        # An advertisement that waits for the user to press anywhere on the page: the engine says
        # its frame had no gesture of its own.
        self.service.page("/paciente", html_page("anuncio", "setInterval(() => { const f = document.createElement("
                                                 f"'iframe'); f.src = '{OTHER_ORIGIN}/regalo?' + Math.random();"
                                                 " document.body.appendChild(f); }, 200);", control=False),
                          site="other")
        self.run_js(f"document.body.insertAdjacentHTML('beforeend', \"<iframe src='{OTHER_ORIGIN}/paciente'>"
                    "</iframe>\");")
        wait_for(lambda: self.service.requests_to("other", "/regalo"), 20, 0.2, "the advertisement's first try")
        for _ in range(3):
            self.press()
            self.settle(0.5)
        self.settle(1)
        self.assertEqual(self.files(self.downloads), [])
        # The page's own site still has its one download without a click.
        self.serve_attachment("/propio", "propio.pdf")
        self.start_in_frame(f"{APP_ORIGIN}/propio")
        self.wait_for_file(os.path.join(self.downloads, "propio.pdf"))
        self.assert_page_kept(ready["token"])

    def test_a_site_that_downloads_again_without_a_click_is_asked_about_once(self):
        self.service.page("/adjunto", CONTENT, headers=attachment("informe.pdf")[0])
        self.program, ready = self.home(env={"NO_AT_BRIDGE": "0"})
        burst = ("for (let i = 0; i < 5; i++) { const f = document.createElement('iframe');"
                 " f.src = '/adjunto?' + Math.random(); document.body.appendChild(f); }")
        self.run_js(burst)
        wait_for(self.questions, 15, 0.2, "the question")
        self.assertEqual(self.questions(), [f"¿Permitir que 127.0.0.1:{APP_PORT} descargue varios archivos?"])
        self.settle(1)
        # One went without a click; the others wait, with nothing of them on disk.
        self.assertEqual(self.files(self.downloads), ["informe.pdf"])
        self.answer_question(False)
        self.settle(2)
        self.assertEqual(self.files(self.downloads), ["informe.pdf"])
        self.assertEqual(self.notices(), [("Descarga completada", "informe.pdf")])
        # Refused for the session: the site is not asked again, and gets nothing without a click.
        self.run_js(burst)
        self.settle(3)
        self.assertEqual(self.questions(), [])
        self.assertEqual(self.files(self.downloads), ["informe.pdf"])
        # A click of the user's still downloads.
        self.run_js("document.body.insertAdjacentHTML('beforeend', `<a id=enlace href='/adjunto?clic'"
                    " style='position:fixed;left:0;top:0;right:0;bottom:0;display:block'>bajar</a>`);"
                    "report('link');")
        self.service.report("link")
        self.press()
        self.wait_for_file(os.path.join(self.downloads, "informe (1).pdf"))
        self.assert_page_kept(ready["token"], asked_to_leave=True)

    def test_a_question_goes_with_its_page(self):
        self.service.page("/adjunto", CONTENT, headers=attachment("informe.pdf")[0])
        self.service.page("/otra", html_page("otra página"))
        self.program, _ = self.home(env={"NO_AT_BRIDGE": "0"})
        burst = ("for (let i = 0; i < 3; i++) { const f = document.createElement('iframe');"
                 " f.src = '/adjunto?' + Math.random(); document.body.appendChild(f); }")
        self.run_js(burst)
        wait_for(self.questions, 15, 0.2, "the question")
        self.run_js("location.href = '/otra';")
        self.service.report("ready")
        self.service.clear_reports()
        # Unanswered, it goes, and the downloads that waited for it with it.
        wait_for(lambda: self.questions() == [], 10, 0.2, "the question to go")
        self.settle(1)
        self.assertEqual(self.files(self.downloads), ["informe.pdf"])
        self.assertEqual(self.notices(), [("Descarga completada", "informe.pdf")])
        # Nobody answered: the next page that downloads again is asked about again.
        self.run_js(burst)
        wait_for(self.questions, 15, 0.2, "the question, asked again")
        self.assertEqual(self.files(self.downloads), ["informe.pdf"])

    def test_names_from_the_page_stay_inside_the_folder(self):
        # The engine already drops folders from the suggestion; hidden and empty names are ours.
        cases = [
            ("../../.bashrc", "bashrc"),
            (".profile", "profile"),
            ("..", "descarga"),
            # A name longer than any file system takes is cut, keeping its extension.
            ("a" * 5000 + ".pdf", "a" * 196 + ".pdf"),
            # A right-to-left override would show "informe\u202Efdp.exe" as "informeexe.pdf".
            ("informe\u202Efdp.exe", "informe_fdp.exe"),
            ("CON.txt", "_CON.txt"),
        ]
        self.program, _ = self.home()
        for i, (suggested, expected) in enumerate(cases):
            with self.subTest(suggested[:40]):
                self.service.page(f"/nombre-{i}", CONTENT, headers={
                    "Content-Type": "application/octet-stream",
                    "Content-Disposition": disposition(suggested)})
                self.press()
                self.start_in_frame(f"{APP_ORIGIN}/nombre-{i}")
                self.wait_for_file(os.path.join(self.downloads, expected))
        self.settle(1)
        self.assertEqual(self.files(self.downloads), sorted(expected for _, expected in cases))
        self.assertEqual(self.files(self.desktop.home), ["Downloads"])

    def test_links_with_a_download_attribute_and_blob_addresses(self):
        self.service.page("/nota", "hola desde el servicio", headers={"Content-Type": "text/plain"})
        self.program, ready = self.home()
        self.run_js("const a = document.createElement('a'); a.href = '/nota'; a.download = 'nota.txt';"
                    "document.body.appendChild(a); a.click();")
        self.wait_for_file(os.path.join(self.downloads, "nota.txt"), b"hola desde el servicio")
        self.press()
        self.run_js("const a = document.createElement('a');"
                    "a.href = URL.createObjectURL(new Blob(['hola desde un blob'], {type: 'text/plain'}));"
                    "a.download = 'blob.txt'; document.body.appendChild(a); a.click();")
        self.wait_for_file(os.path.join(self.downloads, "blob.txt"), b"hola desde un blob")
        # The user's own click on a link to a data: address, whose starter only the click tells.
        self.run_js("document.body.insertAdjacentHTML('beforeend', `<a href='data:text/plain,hola%20desde%20data'"
                    " download='dato.txt' style='position:fixed;left:0;top:0;right:0;bottom:0;display:block'>"
                    "dato</a>`); report('link');")
        self.service.report("link")
        self.press()
        self.wait_for_file(os.path.join(self.downloads, "dato.txt"), b"hola desde data")
        # A link to a blob without the attribute is not a download, and the window stays.
        self.run_js("const a = document.createElement('a');"
                    "a.href = URL.createObjectURL(new Blob(['<p>blob</p>'], {type: 'text/html'}));"
                    "document.body.appendChild(a); a.click();")
        self.settle(1.5)
        self.assertEqual(self.files(self.downloads), ["blob.txt", "dato.txt", "nota.txt"])
        self.assert_page_kept(ready["token"])

    def test_a_download_of_the_top_document_keeps_the_page(self):
        self.serve_attachment("/adjunto", "informe.pdf")
        self.program, ready = self.home()
        self.run_js("location.href = '/adjunto';")
        self.wait_for_file(os.path.join(self.downloads, "informe.pdf"))
        # A load of the top document started (only its answer makes it a download), so the
        # page was asked whether it may be left, as in a browser; it stays.
        self.assert_page_kept(ready["token"], asked_to_leave=True)

    def test_a_download_from_an_outside_host_is_an_outside_address(self):
        # However the top document is sent there, it is the navigation rules' to decide: the
        # browser gets the address, and nothing is fetched into the user's folders. A redirect and
        # a frame's link start a load of the top document first, which asks the page to leave.
        outside = f"{OTHER_ORIGIN}/adjunto"
        self.serve_attachment("/adjunto", "informe.pdf", site="other")
        self.service.page("/arriba", html_page(cover_link(outside, target="_top"), "report('frame-ready')",
                                               control=False), site="other")
        cases = [
            ("location", f"location.href = '{outside}';", False),
            ("redirect of the application host", f"location.href = '/redirect?to={outside}';", True),
            ("a frame's link to the top", f"document.body.insertAdjacentHTML('beforeend', \"<iframe "
             f"src='{OTHER_ORIGIN}/arriba' style='position:fixed;left:0;top:0;width:100%;height:100%;border:0'>"
             "</iframe>\");", True),
        ]
        for name, js, asked_to_leave in cases:
            with self.subTest(name):
                self.desktop.clear_records()
                self.program, ready = self.home()
                self.run_js(js)
                if name == "a frame's link to the top":
                    self.service.report("frame-ready")
                    self.program.click(640, 416)
                self.assertEqual(self.browser_opens(1), [outside])
                self.assertEqual(self.service.requests_to("other", "/adjunto"), [])
                self.assertEqual(self.files(self.downloads), [])
                self.assert_page_kept(ready["token"], asked_to_leave)
                self.program.stop()

if __name__ == "__main__":
    unittest.main()
