"""The README's first example, run as it stands, on a fresh account: a home with no ~/.cache."""
import re
from pathlib import Path


def test_the_readme_example_runs_as_written(sim, tmp_path, monkeypatch, capsys):
    readme = (Path(__file__).resolve().parent.parent / "README.md").read_text(encoding="utf-8")
    example = re.search(r"```python\n(.*?)```", readme, re.S).group(1)
    monkeypatch.setenv("HOME", str(tmp_path))
    exec(compile(example, "README.md", "exec"), {})
    photo = tmp_path / ".cache" / "kesto" / "tmp.Jpg"
    assert capsys.readouterr().out.startswith("林晓梅 330106198307120426 %s " % photo)
    assert photo.read_bytes().startswith(b"\xff\xd8")
