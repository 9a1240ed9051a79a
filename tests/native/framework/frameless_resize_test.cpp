// Which edges a point of a frameless window lies on.

#include <gtest/gtest.h>

#include "framework/webview/frameless_resize.h"

namespace tuvimo::framework {
namespace {

TEST(FramelessResize, EdgesWithinTheBorder) {
  const QSize size(800, 600);
  const struct {
    QPoint at;
    Qt::Edges edges;
  } cases[] = {
      {{400, 300}, {}},
      {{6, 6}, {}},
      {{5, 300}, Qt::LeftEdge},
      {{0, 0}, Qt::LeftEdge | Qt::TopEdge},
      {{794, 300}, Qt::RightEdge},
      {{793, 300}, {}},
      {{799, 599}, Qt::RightEdge | Qt::BottomEdge},
      {{400, 594}, Qt::BottomEdge},
      {{2, 597}, Qt::LeftEdge | Qt::BottomEdge},
      {{798, 1}, Qt::RightEdge | Qt::TopEdge},
      {{-1, 300}, {}},
      {{800, 300}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resize_edges_at(c.at, size), c.edges) << c.at.x() << "," << c.at.y();
  }
}

}  // namespace
}  // namespace tuvimo::framework
