#!/usr/bin/env python3
"""Writes a few small valid files into a folder as a fuzz target's seed
corpus: `make_seeds.py TARGET OUT_DIR`, TARGET one of the names below.
The WAV seeds come from make_wav_seeds.py."""
import gzip
import io
import json
import sys
import tarfile
from pathlib import Path


def tokenizer_seeds():
    vocab = {"<unk>": 0, "<s>": 1, "</s>": 2, "\u2581Hello": 3, "\u2581caf": 4, "<0xC3>": 5, "<0xA9>": 6, "!": 7}
    added = [{"id": 0, "special": True, "content": "<unk>"}, {"id": 1, "special": True}, {"id": 7, "special": False}]
    full = {"version": "1.0", "added_tokens": added, "model": {"type": "BPE", "vocab": vocab, "merges": ["a b"]}}
    return {
        "tokenizer.json": json.dumps(full, indent=2, ensure_ascii=False),
        "compact.json": json.dumps({"model": {"vocab": {"a": 4294967301, "b": 2}}}, separators=(",", ":")),
        "escaped.json": json.dumps({"model": {"vocab": {"\u2581\u00e9t\u00e9": 9}}}, ensure_ascii=True),
    }


def vocab_seeds():
    tokens = ["<unk>", "\u2581hello", ",", "\u2581wor", "ld", "\u2581\u00e7a", "<blk>"]
    plain = "".join(f"{t} {i}\n" for i, t in enumerate(tokens))
    return {
        "vocab.txt": plain,
        "crlf.txt": plain.replace("\n", " \t\r\n"),
        "sparse.txt": "\u2581a +007\n<blk> 2 extra field\nb -1\n",
    }


def settings_seeds():
    defaults = {"learn_vocabulary": True, "context_aware": True, "sounds": True, "model": "parakeet-v3",
                "key": "right_option", "prebuffer_ms": 300, "min_utterance_ms": 150, "remove_fillers": True,
                "voice_commands": True, "auto_send": False, "save_history": True, "denoise": False,
                "polish": False, "polish_model": ""}
    return {
        "settings.json": json.dumps(defaults, indent=2),
        "some.json": json.dumps({"sounds": False, "polish_model": "llama3:8b \"q\"\t\u00e9"}),
        "array.json": json.dumps([False, True, True, "moonshine-base", "f9", 18446744073709551615]),
    }


def vocabulary_seeds():
    full = {"custom": {"kube": "Kubernetes", "new york": "New York"},
            "learned": {"iphone": {"iPhone": 5, "IPhone": 1}, "\u00e9": {"\u00c9": 4294967295}}}
    return {
        "vocabulary.json": json.dumps(full, indent=2, ensure_ascii=False),
        "empty.json": '{\n  "custom": {},\n  "learned": {}\n}',
        "array.json": json.dumps([{"a": "B"}, {"x": {"X": 3}}]),
    }


def history_seeds():
    lines = [
        {"ts": 1700000000, "app": "", "text": "hello, world.", "audio_secs": 1.5, "latency_ms": 120},
        {"ts": 1700000060, "app": "term", "text": "caf\u00e9\nline two", "audio_secs": 30, "latency_ms": 4294967295},
    ]
    text = "".join(json.dumps(line, ensure_ascii=False, separators=(",", ":")) + "\n" for line in lines)
    return {
        "history.jsonl": text,
        "mixed.jsonl": "not json\r\n" + text.replace("\n", "\r\n") + '[1,"","x",0.25,7]\n',
    }


def llm_reply_seeds():
    models = {"models": [{"name": "llama3:8b", "size": 4661224676, "details": {"family": "llama"}},
                         {"name": "qwen2.5:0.5b"}, {"model": "no name"}, {"name": "phi3"}, {"name": "gemma"}]}
    return {
        "generate.json": json.dumps({"model": "llama3:8b", "response": "Hello, world.", "done": True}),
        "tags.json": json.dumps(models, indent=1),
        "nested.json": json.dumps({"response": {"a": [1, [2, {"b": None}]]}, "models": "x", "response ": 1.5e300}),
    }


def tar_bytes(entries):
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=tarfile.USTAR_FORMAT) as tar:
        for name, content in entries:
            info = tarfile.TarInfo(name)
            info.mtime = 1_000_000_000
            if content is None:
                info.type = tarfile.DIRTYPE
                tar.addfile(info)
            else:
                info.size = len(content)
                tar.addfile(info, io.BytesIO(content))
    return out.getvalue()


def tar_gz_seeds():
    # The first byte tells the target what follows: 1 a tar stream, 0 a gzip stream.
    model = tar_bytes([("model/", None), ("model/vocab.txt", b"a 0\n<blk> 1\n"), ("model/x.onnx", b"\x08\x07" * 40)])
    flat = tar_bytes([("./", None), ("file", b"content")])
    return {
        "model.tar": b"\x01" + model,
        "flat.tar": b"\x01" + flat,
        "model.tar.gz": b"\x00" + gzip.compress(model, mtime=0),
        "two_members.tar.gz": b"\x00" + gzip.compress(model[:512], mtime=0) + gzip.compress(model[512:], mtime=0),
    }


SEEDS = {
    "tokenizer_json": tokenizer_seeds,
    "vocab_txt": vocab_seeds,
    "settings_json": settings_seeds,
    "vocabulary_json": vocabulary_seeds,
    "history_lines": history_seeds,
    "llm_reply": llm_reply_seeds,
    "tar_gz": tar_gz_seeds,
}


def main():
    target, out = sys.argv[1], Path(sys.argv[2])
    out.mkdir(parents=True, exist_ok=True)
    for name, data in SEEDS[target]().items():
        (out / name).write_bytes(data if isinstance(data, bytes) else data.encode("utf-8"))


if __name__ == "__main__":
    main()
