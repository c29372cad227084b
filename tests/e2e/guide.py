"""The guide page in the real window (WebKitGTK): what the Chromium tests prove against the
stand-in bridge, checked once where the web view's own intersection observer and smooth
scrolling do the work."""

import sys
import time

from window import Driver, Sandbox, Suite, check, eq, screenshot, wait_until

SECTIONS = ["intro", "req", "compose", "env", "setup", "pipeline", "run", "rollback", "security",
            "trouble"]

MARKED = "return [...document.querySelectorAll('.toc-item[aria-current=\"true\"]')].map((b) => b.dataset.section)"

# Offset of a section's top below the top of the scrolling workspace.
SECTION_OFFSET = """
  const workspace = document.querySelector('.workspace');
  return document.getElementById(arguments[0]).getBoundingClientRect().top
       - workspace.getBoundingClientRect().top;
"""


def marked(d):
    return d.script(MARKED)


def wait_marked(d, section):
    check(wait_until(lambda: marked(d) == [section], 10), f"{section} marked; got {marked(d)}")


def open_guide(d):
    d.click(d.find('.nav-item[data-route="guide"]'))
    d.find(".cta")


def test_sections(d):
    open_guide(d)
    eq(d.script("return [...document.querySelectorAll('.guide-section')].map((s) => s.id)"),
       SECTIONS, "sections in order")
    eq(len(d.find_all(".toc-item")), 10, "contents entries")
    wait_marked(d, "intro")
    eq(d.script("return document.querySelector('.toc').getBoundingClientRect().width"), 176,
       "contents column width")
    screenshot("guide-920.png")


def test_scroll_marks(d):
    d.script("""
      const workspace = document.querySelector('.workspace');
      const offset = document.getElementById('trouble').getBoundingClientRect().top
                   - workspace.getBoundingClientRect().top;
      workspace.scrollBy({ top: offset - 0.1 * workspace.clientHeight, behavior: 'instant' });
    """)
    wait_marked(d, "trouble")


def test_contents_press(d):
    d.click(d.find('.toc-item[data-section="rollback"]'))
    check(wait_until(lambda: abs(d.script(SECTION_OFFSET, "rollback") - 18) < 1, 10),
          f"rollback 18 px below the top; at {d.script(SECTION_OFFSET, 'rollback')}")
    wait_marked(d, "rollback")
    screenshot("guide-rollback.png")


def test_narrow(d):
    d.set_size(560, 700)
    check(wait_until(lambda: d.script("return innerWidth") <= 560, 10), "window narrowed")
    layout = d.script("""
      const toc = document.querySelector('.toc');
      const tops = [...toc.querySelectorAll('.toc-item')].map((b) => b.getBoundingClientRect().top);
      return [new Set(tops).size, toc.scrollWidth > toc.clientWidth];
    """)
    eq(layout, [1, True], "one contents row that scrolls sideways")
    # The row swiped to the entry, as a user does; WebKitWebDriver takes an entry of a row
    # scrolled sideways for one it cannot reach, so the press is the page's own click.
    d.script("document.querySelector('.workspace').scrollTo(0, 0);"
             "const entry = document.querySelector('.toc-item[data-section=\"env\"]');"
             "entry.scrollIntoView({ block: 'nearest', inline: 'nearest' });"
             "entry.click();")
    check(wait_until(lambda: abs(d.script(SECTION_OFFSET, "env") - 18) < 1, 10), "env at the top")
    wait_marked(d, "env")
    screenshot("guide-560.png")
    d.set_size(920, 840)


def test_start_button(d):
    # Narrow, the wizard is taller than the window, so a carried-over scroll would show.
    d.set_size(560, 640)
    check(wait_until(lambda: d.script("return innerWidth") <= 560, 10), "window narrowed")
    button = d.find(".cta .btn-primary")
    d.script("arguments[0].scrollIntoView({ block: 'center' })", d.ref(button))
    check(wait_until(lambda: d.script("return document.querySelector('.workspace').scrollTop") > 1000, 5),
          "the closing card is scrolled to, far down the guide")
    d.click(button)
    check(wait_until(lambda: d.find_all('.nav-item.active[data-route="deployments"]'), 10),
          "the deployments item is active")
    eq(d.find_all(".page.guide"), [], "the guide is closed")
    d.find(".page.wizard")
    time.sleep(0.5)
    eq(d.script("return document.querySelector('.workspace').scrollHeight > innerHeight"), True,
       "the wizard is taller than the window")
    eq(d.script("return document.querySelector('.workspace').scrollTop"), 0, "the wizard opens at its top")
    screenshot("guide-wizard-opened.png")
    d.set_size(920, 840)


def main():
    suite = Suite()
    sandbox = Sandbox("guide")
    d = None
    try:
        d = Driver(sandbox, "guide")
        suite.record("the ten sections and the contents", test_sections, d)
        suite.record("scrolling marks the section in view", test_scroll_marks, d)
        suite.record("a contents press scrolls to the section", test_contents_press, d)
        suite.record("at 560 px the contents are one row", test_narrow, d)
        suite.record("the closing card's start button opens the deployments", test_start_button, d)
    except Exception:
        suite.fail("session")
    finally:
        if d:
            d.close()
        sandbox.remove()
    return suite.finish()


if __name__ == "__main__":
    sys.exit(main())
