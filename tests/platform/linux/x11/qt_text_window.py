# A Qt window with one text field for the paste tests, like text_window: its
# text is written to the file named by the first argument each time it
# changes, and once when the field first gets the focus.
import os
import sys

from PyQt5.QtWidgets import QApplication, QPlainTextEdit


def save(path, text):
    aside = path + ".part"
    with open(aside, "w", encoding="utf-8") as out:
        out.write(text)
    os.replace(aside, path)  # atomic: a reader never sees half of it


class TextField(QPlainTextEdit):
    def __init__(self, path):
        super().__init__()
        self.path = path
        self.textChanged.connect(lambda: save(self.path, self.toPlainText()))

    def focusInEvent(self, event):
        super().focusInEvent(event)
        save(self.path, self.toPlainText())


def main():
    if len(sys.argv) != 2:
        return 2
    app = QApplication(sys.argv[:1])
    field = TextField(sys.argv[1])
    field.resize(400, 300)
    field.show()
    return app.exec_()


sys.exit(main())
