# html.parser over an 8 MiB page, making html_tokens' records.
from html.parser import HTMLParser


class Records(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.records = []

    def handle_starttag(self, tag, attrs):
        self.records.append({"kind": "start", "name": tag, "attrs": {k: v or "" for k, v in attrs}, "self_closing": False})

    def handle_endtag(self, tag):
        self.records.append({"kind": "end", "name": tag, "attrs": {}, "self_closing": False})

    def handle_data(self, data):
        self.records.append({"kind": "text", "text": data})


with open("page.html", encoding="utf-8") as f:
    parser = Records()
    parser.feed(f.read())
    parser.close()
records = parser.records
starts = sum(1 for r in records if r["kind"] == "start")
texts = sum(1 for r in records if r["kind"] == "text")
print(len(records), starts, texts)
