// The processing display's ring of network nodes, randomly linked each frame.
import { ACCENTS, rgba } from './vizRules.js';

/** Draws the nodes circling the centre and this frame's links between them. */
export function drawNetwork(ctx, scene) {
  const { width, height, time: t, variant, color } = scene;
  const radius = variant.nodeCircle * Math.min(width, height);
  const nodes = [];
  for (let i = 0; i < variant.nodes; i += 1) {
    const angle = (Math.PI * 2 * i) / variant.nodes;
    nodes.push({
      x: width / 2 + Math.cos(angle + 0.5 * t) * radius,
      y: height / 2 + Math.sin(angle + 0.3 * t) * radius,
      pulse: Math.sin(3 * t + i) * 0.5 + 0.5,
    });
  }
  ctx.lineWidth = 1;
  for (let i = 0; i < nodes.length; i += 1) {
    for (let j = i + 1; j < nodes.length; j += 1) {
      if (Math.random() >= variant.linkChance) continue;
      ctx.strokeStyle = rgba(ACCENTS.network, ((nodes[i].pulse + nodes[j].pulse) / 2) * 0.5);
      ctx.beginPath();
      ctx.moveTo(nodes[i].x, nodes[i].y);
      ctx.lineTo(nodes[j].x, nodes[j].y);
      ctx.stroke();
    }
  }
  const [base, swell] = variant.nodeRadius;
  for (const node of nodes) {
    ctx.fillStyle = rgba(color, node.pulse);
    ctx.beginPath();
    ctx.arc(node.x, node.y, base + swell * node.pulse, 0, Math.PI * 2);
    ctx.fill();
  }
}
